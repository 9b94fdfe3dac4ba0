# Prints the memcheck records that concern us: every invalid access or use of
# an uninitialised value, and the leaks allocated through Tavrel.so. Records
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
  if (first ~ /^(Invalid (read|write|free)|Mismatched free|Conditional jump|Use of uninitialised|Syscall param|Source and destination overlap)/ ||
      (first ~ /(definitely|indirectly|possibly) lost in loss record/ && record ~ /Tavrel\.so/))
    printf "%s\n", record
  record = ""
  first = ""
}
