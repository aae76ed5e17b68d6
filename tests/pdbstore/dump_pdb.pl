#!/usr/bin/perl
# Dumps a .pdb file as Palm::PDB (with the Palm::Raw handler) reads it, one
# fact a line, so that tests can compare the store's files with what an
# independent reader sees. Bytes outside printable ASCII appear as \xHH.
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my %attributeBits = (
    ResDB => 0x0001, ReadOnly => 0x0002, AppInfoDirty => 0x0004, Backup => 0x0008,
    OKToInstallNewer => 0x0010, ResetAfterInstall => 0x0020, CopyPrevention => 0x0040,
    Stream => 0x0080, Hidden => 0x0100, LaunchableData => 0x0200, Recyclable => 0x0400,
    Bundle => 0x0800, Open => 0x8000,
);
my %recordBits = (Delete => 0x80, Dirty => 0x40, Busy => 0x20, Secret => 0x10);

sub printable {
    my ($text) = @_;
    $text =~ s/([^\x21-\x5b\x5d-\x7e])/sprintf("\\x%02X", ord($1))/ge;
    return $text;
}

my $pdb = Palm::PDB->new;
$pdb->Load($ARGV[0]) or die "cannot load $ARGV[0]\n";
my $attributes = 0;
for my $name (keys %attributeBits) {
    $attributes |= $attributeBits{$name} if $pdb->{attributes}{$name};
}
print "name ", printable($pdb->{name}), "\n";
print "type ", printable($pdb->{type}), " creator ", printable($pdb->{creator}), "\n";
printf "attributes 0x%04X version %d modnum %d seed %d\n", $attributes, $pdb->{version},
    $pdb->{modnum}, $pdb->{uniqueIDseed};
printf "ctime %d mtime %d baktime %d\n", $pdb->{ctime}, $pdb->{mtime}, $pdb->{baktime};
my @records = @{$pdb->{records} || []};
print "records ", scalar(@records), "\n";
for my $r (@records) {
    my $flags = 0;
    for my $name (keys %recordBits) {
        $flags |= $recordBits{$name} if $r->{attributes}{$name};
    }
    printf "record id %d flags 0x%02X category %d data %s\n", $r->{id}, $flags,
        $r->{category} // 0, unpack("H*", $r->{data});
}
