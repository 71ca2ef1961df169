#!/bin/sh
# End-to-end run of `varnisk fat`: every FAT type with and without a
# partition table, a host tree put and got back, the same tree read by mtools,
# fsck on the result, and the error results of the commands.
# Usage: host_command.sh VARNISK SCRATCH_DIR
set -u
V=$1
case $V in /*) ;; *) V=$PWD/$V ;; esac
T=$2
rm -rf "$T" && mkdir -p "$T" && cd "$T" || exit 1
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
FSCK_FAT=/usr/sbin/fsck.fat
FSCK_EXFAT=/usr/sbin/fsck.exfat
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "src/Sub Dir/deeper"
printf 'hello\n' > src/hello.txt
head -c 300000 /dev/urandom > "src/Sub Dir/Random Data.BIN"
: > "src/Sub Dir/deeper/empty"
U=$(printf 'Gr\303\274\303\237e.txt')
printf 'gr\303\274\303\237e\n' > "src/$U"
i=0
while [ $i -lt 120 ]; do printf '%s\n' $i > "src/Sub Dir/file number $i.txt"; i=$((i + 1)); done

# The volume inside IMAGE as its own file, for the checkers without an offset option.
volume_of() {
    start=$(od -An -tu4 -j 454 -N 4 "$1" | tr -d ' ')
    count=$(od -An -tu4 -j 458 -N 4 "$1" | tr -d ' ')
    dd if="$1" of="$2" bs=512 skip="$start" count="$count" conv=sparse status=none
    echo "$start"
}

for type in fat12 fat16 fat32 exfat; do
    case $type in
        fat12) size=4M; name=FAT12 ;;
        fat16) size=32M; name=FAT16 ;;
        fat32) size=48M; name=FAT32 ;;
        exfat) size=16M; name=exFAT ;;
    esac
    for part in partition --no-partition; do
        img=$type-$part.img
        flag=""
        [ "$part" = --no-partition ] && flag=--no-partition
        out=$("$V" fat "$img" mkfs $type --size $size $flag) || { fail "mkfs $type $part: $out"; continue; }
        echo "$out" | grep -q "$name" || fail "mkfs $type $part made: $out"
        "$V" fat "$img" put src /src || fail "put $type $part"
        "$V" fat "$img" label "Vol $type" || fail "label $type"
        rm -rf got && "$V" fat "$img" get /src got || fail "get $type $part"
        diff -r src got > /dev/null || fail "get $type $part: tree differs"
        "$V" fat "$img" ls "/src/Sub Dir" | grep -q "Random Data.BIN" || fail "ls $type $part"
        check=$img
        offset=0
        if [ "$part" = partition ]; then
            check=vol.img
            offset=$(volume_of "$img" vol.img)
        fi
        if [ $type = exfat ]; then
            $FSCK_EXFAT -n "$check" > fsck.out 2>&1 || { fail "fsck.exfat $part"; cat fsck.out; }
        else
            $FSCK_FAT -n "$check" > fsck.out 2>&1 || { fail "fsck.fat $type $part"; cat fsck.out; }
            rm -rf mt && mkdir mt
            mcopy -s -n -i "$img@@$((offset * 512))" ::/src mt/ > /dev/null 2>&1 || fail "mcopy $type $part"
            diff -r src mt/src > /dev/null || fail "mtools reads a different tree ($type $part)"
        fi
    done
done

img=fat16-partition.img
expect_error() {
    code=$1
    shift
    if "$V" fat "$img" "$@" > err.out 2>&1; then
        fail "'$*' succeeded"
    elif ! grep -q "$code" err.out; then
        fail "'$*' did not report $code: $(cat err.out)"
    fi
}
expect_error FR_DENIED rm "/src/Sub Dir"
expect_error FR_EXIST mv /src/hello.txt "/src/$U"
expect_error FR_NO_PATH ls /nowhere
expect_error FR_NO_FILE get /src/absent.txt
expect_error FR_NO_PATH mkdir /a/b/c
expect_error FR_INVALID_NAME mkdir "/bad*name"
"$V" fat "$img" mv /src/hello.txt "/src/Sub Dir/moved.txt" || fail "mv"
"$V" fat "$img" rm "/src/Sub Dir/moved.txt" || fail "rm file"
"$V" fat "$img" mkdir /made || fail "mkdir"
"$V" fat "$img" rm /made || fail "rm empty dir"
[ "$("$V" fat "$img" label)" = "VOL FAT16" ] || fail "label reads back"
"$V" fat small.img mkfs fat32 --size 4M > err.out 2>&1 && fail "fat32 on 4M"
grep -q FR_MKFS_ABORTED err.out || fail "fat32 on 4M: $(cat err.out)"
"$V" fat none.img ls > err.out 2>&1 && fail "ls without an image"

# A full volume: the copy stops with an error, the volume stays consistent.
"$V" fat full.img mkfs fat12 --size 200K --no-partition > /dev/null || fail "mkfs small"
head -c 400000 /dev/urandom > big.bin
"$V" fat full.img put big.bin > err.out 2>&1 && fail "put onto a full volume succeeded"
grep -q full err.out || fail "full volume message: $(cat err.out)"
$FSCK_FAT -n full.img > fsck.out 2>&1 || { fail "fsck after a full volume"; cat fsck.out; }
"$V" fat full.img get /big.bin part.bin || fail "get the partial file"
size=$(wc -c < part.bin)
[ "$size" -gt 100000 ] || fail "partial file has $size bytes"
cmp -n "$size" big.bin part.bin || fail "partial file content"

# A volume made by mkfs.fat and filled by mtools, read by us.
truncate -s 20M theirs.img && /usr/sbin/mkfs.fat -F 16 theirs.img > /dev/null || fail "mkfs.fat"
mcopy -s -i theirs.img src ::/ || fail "mcopy onto theirs"
rm -rf got && "$V" fat theirs.img get /src got || fail "get from theirs"
diff -r src got > /dev/null || fail "their tree read differently"

# A volume made by mkfs.exfat, filled by us, judged by fsck.exfat.
truncate -s 32M theirs-ex.img && /usr/sbin/mkfs.exfat -L THEIRS theirs-ex.img > /dev/null || fail "mkfs.exfat"
"$V" fat theirs-ex.img put src || fail "put onto mkfs.exfat's volume"
rm -rf got && "$V" fat theirs-ex.img get /src got || fail "get from mkfs.exfat's volume"
diff -r src got > /dev/null || fail "tree on mkfs.exfat's volume differs"
[ "$("$V" fat theirs-ex.img label)" = "THEIRS" ] || fail "label of mkfs.exfat's volume"
$FSCK_EXFAT -n theirs-ex.img > fsck.out 2>&1 || { fail "fsck.exfat after our writes"; cat fsck.out; }

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all host command checks passed"
