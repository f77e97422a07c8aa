# Reads every word of a program's code, as `arm-none-eabi-objdump -d -z` prints it, and
# prints each finding as KIND<tab>ADDRESS<tab>WORD<tab>WHY (gp2x/check.sh says what each
# kind means). The mapping symbols ($a, $t, $d), through objdump, tell code from data,
# but a word of data that code reaches is read as an instruction all the same; names
# decide nothing. Given:
#   classes         (in the environment) rows "MASK VALUE VERDICT": the first row whose
#                   mask and value match a word decides its class, or the kind and
#                   reason of its refusal
#   functions_file  (a variable) a file of lines "START:SIZE" in hex, by address:
#                   where functions start, and end; a file, as the list has no bound
# Words are kept as strings of 32 bits, as awk has no bit operations, and addresses as
# numbers below 2^32, which awk holds exactly.

BEGIN {
  two32 = 4294967296
  split("0000 0001 0010 0011 0100 0101 0110 0111 1000 1001 1010 1011 1100 1101 1110 1111", nibbles, " ")
  for (i = 0; i < 16; i++) bits_of[substr("0123456789abcdef", i + 1, 1)] = nibbles[i + 1]
  rows = 0; count = split(ENVIRON["classes"], lines, "\n")
  for (i = 1; i <= count; i++) {
    if (lines[i] ~ /^#/ || lines[i] == "") continue
    rows++; pattern[rows] = pattern_of(substr(lines[i], 1, 8), substr(lines[i], 10, 8))
    verdict[rows] = substr(lines[i], 19)
  }
  functions = 0
  while ((status = getline line < functions_file) > 0) {
    if (split(line, parts, ":") != 2) continue
    functions++; function_start[functions] = number(parts[1]); function_size[functions] = number(parts[2])
  }
  if (status < 0) { print "check-code.awk: cannot read " functions_file > "/dev/stderr"; exit 2 }
  # Where each function ends: by its size, else where the next one starts.
  for (f = 1; f <= functions; f++)
    function_end[f] = function_size[f] ? function_start[f] + function_size[f] : f < functions ? function_start[f + 1] : two32
  helper_low = number("ffff0000"); helper_high = number("ffff0fff")
  exit_call = number("900001")
  nop = "e1a00000"; link_from_pc = "1a0e00f"  # mov r0, r0; mov lr, pc after its condition
  entries = 0; section = 0
}

function number(hex,   i, out) { out = 0; for (i = 1; i <= length(hex); i++) out = out * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1; return out }
function hex(value) { return sprintf("%x", value) }
function binary(word,   i, out) { out = ""; for (i = 1; i <= 8; i++) out = out bits_of[substr(word, i, 1)]; return out }
function pattern_of(mask, value,   m, v, i, out) {
  m = binary(mask); v = binary(value); out = "^"
  for (i = 1; i <= 32; i++) out = out (substr(m, i, 1) == "1" ? substr(v, i, 1) : ".")
  return out "$" }
function field(b, high, low) { return substr(b, 32 - high, high - low + 1) }
function value_of(bits,   i, out) { out = 0; for (i = 1; i <= length(bits); i++) out = out * 2 + substr(bits, i, 1); return out }
function bit(b, n) { return substr(b, 32 - n, 1) == "1" }
function classify(b,   i) { for (i = 1; i <= rows; i++) if (b ~ pattern[i]) return verdict[i]; return "newer: no class" }
function report(what, e, why) {
  if (e in reached_as) why = why (why == "" ? "" : ", ") "written as data where " reached_as[e]
  print what "\t" hex(address[e]) "\t" word[e] "\t" why }
function wrap(value) { value %= two32; return value < 0 ? value + two32 : value }
function in_helpers(value) { return value != "" && value >= helper_low && value <= helper_high }

# Each word objdump prints, in its order: its address, its word, and whether it is
# ARM code ("arm"), Thumb code ("thumb") or data.
/^Disassembly of section/ { section++ }
$1 ~ /^ *[0-9a-f]+:$/ && NF >= 3 {
  entries++
  at = $1; gsub(/[ :]/, "", at); address[entries] = number(at); entry_at[address[entries]] = entries
  word[entries] = $2; sub(/ +$/, "", word[entries]); section_of[entries] = section
  kind[entries] = $3 ~ /^\./ ? "data" : length(word[entries]) != 8 || word[entries] ~ / / ? "thumb" : "arm"
}

END {
  for (f = 1; f <= functions; f++) function_at[function_start[f]] = f
  for (e = 1; e <= entries; e++) if (kind[e] == "arm") decode(e); else if (kind[e] == "thumb") report("thumb", e, "")
  for (e = 1; e <= entries; e++) if (kind[e] == "arm" && class[e] == "branch") check_target(e)
  # Data that code reaches becomes code, which may reach more, or return where it did not.
  do { find_noreturn() } while (read_reached_data())
  follow_helper_addresses()
}

# The word's class, and what of it ARMv4T leaves undefined or unpredictable.
function decode(e,   b, verdict_now, kind_now, why) {
  b = bits[e] = binary(word[e]); verdict_now = classify(b)
  if (verdict_now ~ /:/) {
    kind_now = verdict_now; sub(/:.*/, "", kind_now); why = verdict_now; sub(/^[a-z]*: /, "", why)
    report(kind_now, e, why); class[e] = "refused"; return
  }
  class[e] = verdict_now; always[e] = field(b, 31, 28) == "1110"
  why = newer_form(class[e], b); if (why != "") report("newer", e, why)
  why = unpredictable_form(class[e], b); if (why != "") report("unpredictable", e, why)
  if (class[e] == "swi") {
    if (!always[e]) report("conditional", e, "")
    print "call\t" hex(address[e]) "\t0x" substr(word[e], 3, 6) "\t"
  }
  # A write of pc right after mov lr, pc of the same condition is an indirect call, which
  # returns to the next word.
  indirect_call[e] = writes_pc(e) && follows(e) && substr(word[e - 1], 2) == link_from_pc && substr(word[e - 1], 1, 1) == substr(word[e], 1, 1)
}
# The forms ARMv4T leaves undefined within a class, and newer processors use.
function newer_form(class_now, b) {
  if (class_now == "halfword_transfer" && !bit(b, 24) && bit(b, 21))
    return "a post-indexed halfword transfer with bit 21 set (ARMv6T2 ldrht, strht)"
  if (class_now == "halfword_transfer" && !bit(b, 22) && field(b, 11, 8) != "0000")
    return "a halfword transfer by register with bits 11-8 set"
  if (class_now ~ /^msr/ && field(b, 19, 16) == "0000") return "msr with no field to write"
  if (class_now == "block_transfer" && field(b, 15, 0) == "0000000000000000") return "an empty register list"
  return "" }
# The forms whose result ARMv4T leaves unpredictable in user mode.
function unpredictable_form(class_now, b,   high, low, m) {
  if ((class_now == "mrs" || class_now ~ /^msr/) && bit(b, 22)) return "the SPSR, which user mode has not"
  if (class_now == "block_transfer" && bit(b, 22)) return "ldm or stm with ^ (the user or saved registers)"
  if (class_now == "data_processing" && bit(b, 20) && field(b, 15, 12) == "1111") return "S set with pc as destination"
  if (class_now == "multiply" && field(b, 19, 16) == field(b, 3, 0)) return "a multiply whose Rd is its Rm"
  if (class_now == "long_multiply") {
    high = field(b, 19, 16); low = field(b, 15, 12); m = field(b, 3, 0)
    if (high == low || high == m || low == m) return "a long multiply whose RdHi, RdLo and Rm are not all different"
  }
  return "" }
function writes_pc(e,   b) {
  b = bits[e]
  return class[e] == "bx" ||
         class[e] == "data_processing" && field(b, 15, 12) == "1111" && !tests_alone(b) ||
         class[e] == "single_transfer" && bit(b, 20) && field(b, 15, 12) == "1111" ||
         class[e] == "block_transfer" && bit(b, 20) && bit(b, 15) }
# Whether the word before e is in e's section, and whether code runs on from it into e.
function follows(e) { return e > 1 && section_of[e - 1] == section_of[e] }
function runs_into(e) { return follows(e) && kind[e - 1] == "arm" && !ends(e - 1) }
function branch_target(e,   offset) {
  offset = value_of(field(bits[e], 23, 0)); if (offset >= 8388608) offset -= 16777216
  return wrap(address[e] + 8 + offset * 4) }

# A direct branch must land in the program's code; what it lands on is code.
function check_target(e,   target) {
  target = branch_target(e)
  if (!(target in entry_at)) { report("branch", e, "to " hex(target) ", outside the program's code"); return }
  branch_to[entry_at[target]] = 1
}

# Whether code runs on past the word: "ends" (an unconditional b, a write of pc, the exit
# call, the trap), "calls" (bl: it ends when its target never returns), or "" (it runs
# on). An indirect call ends too: its callee is not known, so neither is its return. A
# nop after an end pads a pool and ends too, but not at the start of a function, where
# code is entered.
function flow(e,   b) {
  b = bits[e]
  if (kind[e] != "arm" || class[e] == "refused") return ""
  if (word[e] == nop && follows(e) && !(address[e] in function_at) && ends(e - 1)) return "ends"
  if (class[e] == "trap") return "ends"
  if (class[e] == "branch") return bit(b, 24) ? "calls" : always[e] ? "ends" : ""
  if (class[e] == "swi" && always[e] && value_of(field(b, 23, 0)) == exit_call) return "ends"
  if (writes_pc(e) && always[e]) return "ends"
  return "" }
function ends(e,   how) {
  how = flow(e)
  return how == "ends" || how == "calls" && always[e] && (branch_target(e) in never_returns) }

# A function never returns when it writes pc only to call, branches out of itself only to
# functions that never return, and each of its words that code does not run on from
# ends: decided for all functions at once, from the assumption that each may not return,
# dropping those the program shows may, until none is dropped.
function find_noreturn(   f, e, changed, start) {
  for (f = 1; f <= functions; f++) if (function_start[f] in entry_at) never_returns[function_start[f]] = f
  do {
    changed = 0
    for (f = 1; f <= functions; f++) {
      start = function_start[f]
      if (!(start in never_returns)) continue
      for (e = entry_at[start]; e <= entries && section_of[e] == section_of[entry_at[start]] && address[e] < function_end[f]; e++)
        if (kind[e] == "arm" && may_return(e, start, function_end[f])) { delete never_returns[start]; changed = 1; break }
    }
  } while (changed)
}
function may_return(e, start, end_at,   target, following) {
  if (writes_pc(e) && !indirect_call[e]) return 1
  if (class[e] == "branch" && !bit(bits[e], 24)) {
    target = branch_target(e)
    if ((target < start || target >= end_at) && !(target in never_returns)) return 1
  }
  following = e + 1
  if (following > entries || section_of[following] != section_of[e] || address[following] >= end_at || kind[following] != "arm") return !ends(e)
  return 0 }

# Data that code reaches (where a function starts, by a direct branch, or by running on
# into it) is read as code, and judged as code; data that is not a whole word cannot be.
# Whether any became code.
function read_reached_data(   e, how, added) {
  for (e = 1; e <= entries; e++) {
    if (kind[e] != "data") continue
    how = address[e] in function_at ? "a function starts with it" : e in branch_to ? "a branch lands on it" : \
          !runs_into(e) ? "" : flow(e - 1) == "calls" ? "a call before it may return into it" : "code before it runs into it"
    if (how == "") continue
    reached_as[e] = how
    if (length(word[e]) != 8 || word[e] !~ /^[0-9a-f]+$/) { report("data", e, ""); kind[e] = "unread"; continue }
    kind[e] = "arm"; decode(e); added = 1
    if (class[e] == "branch") check_target(e)
  }
  return added }

# An address in the kernel's user helpers' page that code loads from, stores to or
# branches to: a register's value is followed through literal loads, mov, mvn, and add
# and sub of an immediate, from word to word, and forgotten where code may be entered
# otherwise (a function's start, a branch's target) or a word writes the register.
function follow_helper_addresses(   e) {
  for (e = 1; e <= entries; e++) {
    if (kind[e] != "arm" || class[e] == "refused" || !runs_into(e) || address[e] in function_at || e in branch_to) forget_all()
    if (kind[e] == "arm" && class[e] != "refused") { check_helper_use(e); track(e) }
  }
}
function forget_all(   r) { for (r = 0; r < 16; r++) known[r] = "" }
function forget_call_clobbered(   r) { for (r = 0; r < 4; r++) known[r] = ""; known[12] = ""; known[14] = "" }
function register(b, high) { return value_of(field(b, high, high - 3)) }
function rotated_immediate(b,   imm, rotation) {
  imm = value_of(field(b, 7, 0)); rotation = value_of(field(b, 11, 8)) * 2
  return rotation ? int(imm / 2 ^ rotation) + (imm % 2 ^ rotation) * 2 ^ (32 - rotation) : imm }
function check_helper_use(e,   b, base, offset, used, target) {
  b = bits[e]
  if (class[e] == "single_transfer" || class[e] == "halfword_transfer" || class[e] == "swap" || class[e] == "block_transfer") {
    base = known[register(b, 19)]
    if (base == "") return
    # the address an immediate offset makes before the transfer (pre-indexed)
    offset = ""
    if (class[e] == "single_transfer" && !bit(b, 25)) offset = value_of(field(b, 11, 0))
    else if (class[e] == "halfword_transfer" && bit(b, 22)) offset = value_of(field(b, 11, 8) field(b, 3, 0))
    used = offset != "" && bit(b, 24) ? wrap(base + (bit(b, 23) ? offset : -offset)) : base
    if (!in_helpers(used)) used = base
    if (!in_helpers(used)) return
    report("helper", e, (bit(b, 20) ? "loads from " : "stores to ") hex(used))
  } else if (class[e] == "bx" || class[e] == "data_processing" && writes_pc(e)) {
    target = class[e] == "bx" ? known[register(b, 3)] : computed_value(e)
    if (in_helpers(target)) report("helper", e, "branches to " hex(target))
  }
}
function tests_alone(b) { return field(b, 24, 21) >= "1000" && field(b, 24, 21) <= "1011" }  # tst, teq, cmp, cmn
# What a data-processing word writes, where it is known, read before it writes: mov of a
# register or an immediate, mvn of an immediate, add or sub of an immediate.
function computed_value(e,   b, opcode, value) {
  b = bits[e]; opcode = field(b, 24, 21)
  if (!bit(b, 25)) return opcode == "1101" && field(b, 11, 4) == "00000000" ? known[register(b, 3)] : ""
  if (opcode == "1101") return rotated_immediate(b)
  if (opcode == "1111") return two32 - 1 - rotated_immediate(b)
  if (opcode != "0100" && opcode != "0010") return ""
  value = register(b, 19) == 15 ? address[e] + 8 : known[register(b, 19)]  # adr: pc's value, then adjusted
  if (value == "") return ""
  return wrap(value + (opcode == "0100" ? 1 : -1) * rotated_immediate(b))
}
# What the word leaves in the registers it writes.
function track(e,   b, rd, rn, r, literal) {
  b = bits[e]; rd = register(b, 15); rn = register(b, 19)
  if (writes_pc(e)) rd = 16  # pc's value is its address, never one followed here
  if (class[e] == "data_processing") {
    if (!tests_alone(b)) known[rd] = computed_value(e)
  } else if (class[e] == "single_transfer" || class[e] == "halfword_transfer") {
    if (!bit(b, 24) || bit(b, 21)) known[rn] = ""
    if (!bit(b, 20)) return
    known[rd] = ""
    # ldr rd, [pc, #offset]: a literal of the program's own
    if (class[e] == "single_transfer" && rn == 15 && !bit(b, 25) && bit(b, 24) && !bit(b, 22)) {
      literal = wrap(address[e] + 8 + (bit(b, 23) ? 1 : -1) * value_of(field(b, 11, 0)))
      if (literal in entry_at && length(word[entry_at[literal]]) == 8) known[rd] = number(word[entry_at[literal]])
    }
  } else if (class[e] == "block_transfer") {
    if (bit(b, 21)) known[rn] = ""
    if (bit(b, 20)) for (r = 0; r < 16; r++) if (bit(b, r)) known[r] = ""
  } else if (class[e] == "multiply" || class[e] == "long_multiply") {
    known[rn] = ""; if (class[e] == "long_multiply") known[rd] = ""
  } else if (class[e] == "swap" || class[e] == "mrs") known[rd] = ""
  else if (class[e] == "swi") known[0] = ""
  else if (class[e] == "branch" && bit(b, 24)) forget_call_clobbered()
  if (indirect_call[e]) forget_call_clobbered()
}
