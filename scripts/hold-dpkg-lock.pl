#!/usr/bin/perl
# Holds dpkg's front-end lock for SECONDS, as another apt-get at work does:
# the fresh-root check starts it beside `make run` to see that installing
# waits for the lock rather than failing at once.
#
#   perl scripts/hold-dpkg-lock.pl SECONDS
use strict;
use warnings;
use Fcntl qw(O_RDWR O_CREAT F_SETLKW F_WRLCK SEEK_SET);

my $seconds = shift // die "usage: hold-dpkg-lock.pl SECONDS\n";
my $path = '/var/lib/dpkg/lock-frontend';
sysopen(my $lock, $path, O_RDWR | O_CREAT, 0640) or die "hold-dpkg-lock: cannot open $path: $!\n";
# struct flock on 64-bit Linux: type, whence, start, length, pid.
my $request = pack('s s x4 q q l x4', F_WRLCK, SEEK_SET, 0, 0, 0);
fcntl($lock, F_SETLKW, $request) or die "hold-dpkg-lock: cannot lock $path: $!\n";
sleep $seconds;
