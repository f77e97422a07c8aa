# Draws words from each stratum of gp2x/tests/arm-word-strata.txt, the same ones on every
# run, and prints them as WORD<tab>VERDICT<tab>TEMPLATE<tab>WHAT; with -v slots=FILE, it
# also writes FILE, the C source of the runner's slots (gp2x/tests/arm-word-runner.c).
#   awk -v per_stratum=N [-v slots=FILE] -f arm-word-list.awk arm-word-strata.txt
BEGIN {
  FS = " *[|] *"; seed = 20260101
  slot_padding = 7  # words after each word: its branch lands there, and each branches on
  if (slots != "") print "// Made by gp2x/tests/arm-word-list.awk: each word, then branches to the landing.\n__asm__(\".section .text.arm_word_slots, \\\"ax\\\"\\n\"\n        \".balign 4\\n.global arm_word_slots\\narm_word_slots:\\n\"" >slots
}
/^#/ || NF < 3 { next }
{
  template = $2; gsub(/ /, "", template)
  if (length(template) != 32 || template ~ /[^01xcA-Za-z]/) { print "arm-word-list: line " NR ": not a template of 32 bits: " $2 >"/dev/stderr"; failed = 1; exit 1 }
  strata++
  count = template ~ /[^01]/ ? per_stratum : 1
  for (k = 0; k < count; k++) emit(draw(template, (k + strata) % 15), $1, $2, $3)
}
END {
  if (failed) exit 1
  if (slots != "") printf "        \".ltorg\\n.text\\n\");\nconst unsigned arm_word_count = %d, arm_word_slot_words = %d;\n", words, 1 + slot_padding >slots
}

# Park and Miller's generator: exact in a double, the same in every awk.
function random_below(n) { seed = (seed * 16807) % 2147483647; return int(seed / 2147483647 * n) }
function four_bits(n,   out, i) { out = ""; for (i = 3; i >= 0; i--) out = out (int(n / 2 ^ i) % 2); return out }
# One word from a template: its condition given, each letter a register of its own.
function draw(template, condition,   out, i, ch, taken, chosen, r) {
  out = ""; split("", chosen); split("", taken)
  for (i = 1; i <= 32; i++) {
    ch = substr(template, i, 1)
    if (ch == "0" || ch == "1") out = out ch
    else if (ch == "x") out = out random_below(2)
    else if (ch == "c") { out = out four_bits(condition); i += 3 }
    else {
      if (!(ch in chosen)) {
        do r = ch ~ /[a-z]/ ? random_below(15) : 1 + random_below(15); while (r in taken || r == 13)
        chosen[ch] = r; taken[r] = 1
      }
      out = out four_bits(chosen[ch]); i += 3
    }
  }
  return hex_of(out) }
function hex_of(bits,   out, i) {
  out = ""; for (i = 1; i <= 32; i += 4) out = out substr("0123456789abcdef", 8 * substr(bits, i, 1) + 4 * substr(bits, i + 1, 1) + 2 * substr(bits, i + 2, 1) + substr(bits, i + 3, 1) + 1, 1)
  return out }
function emit(word, verdict, template, what,   i) {
  words++; print word "\t" verdict "\t" template "\t" what
  if (slots == "") return
  printf "        \".word 0x%s\\n\"", word >slots
  for (i = 0; i < slot_padding; i++) printf " \"b arm_word_landing\\n\"" >slots
  print "" >slots
}
