# Sets the console check's decoder (gp2x/arm-words.awk, loaded first) beside ARMv4T's
# verdict on each word of a list (arm-word-list.awk) and beside what the processor did
# with it (arm-word-runner.c); prints each disagreement, at most a few of a kind, and
# how many words of each verdict it judged; exits 1 on any disagreement.
#   awk -f gp2x/arm-words.awk -f judge-arm-words.awk RUNNER_OUTPUT LIST
BEGIN { FS = "\t"; shown_per_kind = 5 }
FNR == NR { ran++; ran_word[ran] = $1; processor[ran] = $2; next }
{
  listed++; marked = $2; counted[marked]++
  if (ran_word[listed] != $1) { disagree("the runner's words are not the list's", ran_word[listed]); next }
  b = binary($1); class_now = arm_class(b); why = class_now ~ /:/ ? class_now : form_refusal(class_now, b)
  passes = why == ""; undefined_here = processor[listed] == "undefined"
  if (undefined_here) raised++
  if (marked == "trap") {
    if (!passes || !undefined_here) disagree("the trap must pass the check and raise SIGILL", why " " processor[listed])
  } else if (passes && undefined_here) disagree("the check passes a word the processor does not define", class_now)
  else if (marked == "defined" && !passes) disagree("the check refuses a word ARMv4T defines", why)
  else if (marked != "defined" && passes) disagree("the check passes a word the list marks " marked, class_now)
  else if (marked == "defined" && undefined_here) disagree("the list marks defined a word the processor does not define", "")
}
function disagree(kind, detail) {
  failures++
  if (++shown[kind] <= shown_per_kind) print "FAILED: " kind ": " $1 " (" $4 ", " $3 ")" (detail == "" ? "" : ": " detail)
}
END {
  if (ran != listed) { print "FAILED: the runner ran " ran " words of the list's " listed; failures++ }
  printf "%d words:", listed; for (marked in counted) printf " %d %s", counted[marked], marked
  print "; the processor raised SIGILL at " raised + 0 ", " failures + 0 " disagreements"
  exit failures > 0
}
