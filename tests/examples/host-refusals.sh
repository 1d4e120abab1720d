#!/bin/sh
# The example host refuses what it cannot do, says why, and leaves the files it reads alone; an
# input without samples it streams and says so.
# Usage: host-refusals.sh QUORV_HOST FOLDER (holding demo.model and demo-input.wav)
set -u
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$2/demo.model" "$2/demo-input.wav" "$work/"
cp "$work/demo.model" "$work/original.model"
cp "$work/demo-input.wav" "$work/original.wav"
mkdir "$work/sub"
ln -s ../demo-input.wav "$work/sub/symlink.wav"
ln "$work/demo-input.wav" "$work/hardlink.wav"
model=$work/demo.model
input=$work/demo-input.wav
output=$work/output.wav
passed=0
failed=0

# check STATUS TEXT ARGUMENT...: the host exits with STATUS and says TEXT on its error output.
check() {
    status=$1
    text=$2
    shift 2
    "$host" "$@" >"$work/stdout" 2>"$work/stderr"
    got=$?
    if [ "$got" -eq "$status" ] && grep -qF -- "$text" "$work/stderr"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: quorv-host $* exited $got (expected $status with \"$text\"), saying:"
        cat "$work/stderr" "$work/stdout"
    fi
}

range="from 1 to 1048576"
check 2 "--block takes a whole number of samples $range, not '0'" "$model" "$input" "$output" --block 0
check 2 "--block takes a whole number of samples $range, not 'abc'" "$model" "$input" "$output" --block abc
check 2 "--block takes a whole number of samples $range, not '1048577'" "$model" "$input" "$output" --block 1048577
check 2 "--block needs a number of samples" "$model" "$input" "$output" --block
check 2 "unknown option '--blocks'" "$model" "$input" "$output" --blocks 64
check 2 "expected three files, MODEL, INPUT.wav and OUTPUT.wav, not 2" "$model" "$input"

check 1 "cannot read the model file $work/missing.model: No such file or directory" "$work/missing.model" "$input" "$output"
check 1 "cannot read the model file $work: not a regular file" "$work" "$input" "$output"
check 1 "QuorvEngine refused the model $input for 2 channels at 48000 Hz" "$input" "$input" "$output"

# The output is one of the files read, however it is named.
for same in "$input" "$work/./demo-input.wav" "$work/sub/../demo-input.wav" "$work/sub/symlink.wav" "$work/hardlink.wav"; do
    check 2 "the output $same is the input file $input" "$model" "$input" "$same"
done
check 2 "the output $model is the model file $model" "$model" "$input" "$model"
# unchanged FILE COPY: FILE still holds the bytes of COPY.
unchanged() {
    if cmp -s "$1" "$2"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1 was changed"
    fi
}
unchanged "$model" "$work/original.model"
unchanged "$input" "$work/original.wav"

# A WAV without samples (2 channels, 48 kHz, 16 bits, an empty data chunk) is streamed and said to be empty.
empty=$work/empty.wav
printf 'RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\002\000\200\273\000\000\000\356\002\000\004\000\020\000data\000\000\000\000' >"$empty"
if "$host" "$model" "$empty" "$output" >"$work/stdout" 2>"$work/stderr" \
    && grep -qF "input:     $empty holds no samples; the output holds none either" "$work/stdout" \
    && ! grep -q "dBFS\|real-time" "$work/stdout" && [ -f "$output" ]; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAILED: quorv-host with an input of no samples, saying:"
    cat "$work/stderr" "$work/stdout"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
