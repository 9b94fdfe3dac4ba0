# Prints the memcheck records that concern us: every invalid access or use of
# an uninitialised value, and the overlapping copies and leaks whose stack
# passes through Tavrel.so (R's own error path copies a message onto itself
# when a future worker's connection breaks, with no Tavrel frame). Records
# are the blocks of "==pid== " lines between empty ones.
{
  line = $0
  sub(/^==[0-9]+== ?/, "", line)
  if (line == "") { flush(); next }
  record = record line "\n"
  if (first == "") first = line
}
END { flush() }

function flush() {
  if (first ~ /^(Invalid (read|write|free)|Mismatched free|Conditional jump|Use of uninitialised|Syscall param)/ ||
      (first ~ /^Source and destination overlap|(definitely|indirectly|possibly) lost in loss record/ &&
       record ~ /Tavrel\.so/))
    printf "%s\n", record
  record = ""
  first = ""
}
