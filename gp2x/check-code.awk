# Reads every word of a program's code, as `arm-none-eabi-objdump -d -z` prints it, and
# prints each finding as KIND<tab>ADDRESS<tab>WORD<tab>WHY (gp2x/check.sh says what each
# kind means). The mapping symbols ($a, $t, $d), through objdump, tell code from data,
# but a word of data that code reaches is read as an instruction all the same; names
# decide nothing. gp2x/arm-words.awk, loaded first, decodes each word. Given:
#   functions_file  (a variable) a file of lines "START:SIZE" in hex, by address:
#                   where functions start, and end; a file, as the list has no bound
# Addresses are numbers below 2^32, which awk holds exactly.

BEGIN {
  two32 = 4294967296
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
  everything_tainted = "1111111111111111"
}

function number(hex,   i, out) { out = 0; for (i = 1; i <= length(hex); i++) out = out * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1; return out }
function hex(value) { return sprintf("%x", value) }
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
  # What a call may return into is read only once what code surely reaches is code.
  do { do { find_noreturn() } while (read_reached_data(0)) } while (read_reached_data(1))
  follow_helper_addresses()
}

# The word's class, or why ARMv4T cannot run it in user mode (gp2x/arm-words.awk).
function decode(e,   b, verdict_now, why) {
  b = bits[e] = binary(word[e]); verdict_now = arm_class(b)
  if (verdict_now !~ /:/) { class[e] = verdict_now; why = form_refusal(class[e], b) } else { class[e] = "refused"; why = verdict_now }
  if (why != "") report(substr(why, 1, index(why, ":") - 1), e, substr(why, index(why, ":") + 2))
  always[e] = field(b, 31, 28) == "1110"
  if (class[e] == "swi") {
    if (!always[e]) report("conditional", e, "")
    print "call\t" hex(address[e]) "\t0x" substr(word[e], 3, 6) "\t"
  }
  # A write of pc right after mov lr, pc of the same condition is an indirect call, which
  # returns to the next word.
  indirect_call[e] = writes_pc(e) && follows(e) && substr(word[e - 1], 2) == link_from_pc && substr(word[e - 1], 1, 1) == substr(word[e], 1, 1)
}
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

# A function never returns when no path leads back to the address its caller's bl put
# in lr: decided for all functions at once, from the assumption that none returns,
# dropping those the program shows may, until none is dropped. never_returns[start] is
# 1 when it never writes pc (but to call) and calls or branches out of itself only to
# such functions, 2 when it also leaves to an address that no longer derives from its
# entry lr or sp (newlib's longjmp: lr, sp and the rest loaded from the buffer).
function find_noreturn(   f, changed, start, verdict, was_leaking) {
  for (f = 1; f <= functions; f++) if (function_start[f] in entry_at) { never_returns[function_start[f]] = 1; leaks[function_start[f]] = 0 }
  do {
    changed = 0
    for (f = 1; f <= functions; f++) {
      start = function_start[f]
      if (!(start in never_returns)) continue
      was_leaking = leaks[start]; verdict = judge(f, 0)
      if (verdict == "returns") { delete never_returns[start]; changed = 1 }
      else if (verdict != never_returns[start] || leaks[start] != was_leaking) { never_returns[start] = verdict; changed = 1 }
    }
  } while (changed)
}
# The function's words in order, each with what may hold its caller's return address or
# point into its frame, "tainted": a state of 16 flags, r0-r14, then memory other than
# the stack. On entry lr and sp are tainted, and the stack always is; where code may be
# entered otherwise (a branch lands, or code does not run on into it), everything is.
# Other memory is tainted only where the function may store a tainted value there; then
# it is judged again, with it tainted from the start, as an earlier call may have stored
# one (leaks[start] says whether it may). A call that does not return taints nothing
# after it but what its callee leaks. Gives "returns", 1 or 2 (find_noreturn).
function judge(f, other_tainted,   start, end_at, first, e, state, before, taken, kind_now, target, following, stored_other) {
  start = function_start[f]; end_at = function_end[f]; first = entry_at[start]
  kind_now = 1; stored_other = 0
  state = "000000000000011" other_tainted
  for (e = first; e <= entries && section_of[e] == section_of[first] && address[e] < end_at; e++)
    if (kind[e] == "arm" && class[e] == "branch" && branch_target(e) == start) state = everything_tainted
  for (e = first; e <= entries && section_of[e] == section_of[first] && address[e] < end_at; e++) {
    if (e != first && (e in branch_to || kind[e - 1] != "arm" || flow(e - 1) == "ends")) state = everything_tainted
    if (kind[e] != "arm") continue
    before = state; taken = transfer(e, before)
    state = always[e] ? taken : tainted_in_either(before, taken)
    if (memory_tainted(state) && !(class[e] == "branch" && bit(bits[e], 24) && branch_target(e) in never_returns)) stored_other = 1
    if (writes_pc(e) && !indirect_call[e]) {
      if (pc_tainted || any_tainted(taken, 0, 14) || memory_tainted(taken)) return "returns"
      kind_now = 2
    }
    if (class[e] == "branch") {
      target = branch_target(e)
      if (bit(bits[e], 24) || target < start || target >= end_at) {
        if (!bit(bits[e], 24) && !(target in never_returns)) return "returns"
        # The callee is judged as entered with nothing but lr and sp tainted.
        if (target in never_returns && never_returns[target] == 2) {
          if (any_tainted(before, 0, 12) || memory_tainted(before)) return "returns"
          if (leaks[target]) stored_other = 1
          kind_now = 2
        }
      }
    }
    following = e + 1
    if (following > entries || section_of[following] != section_of[e] || address[following] >= end_at || kind[following] != "arm")
      if (!ends(e)) return "returns"
  }
  if (stored_other && !other_tainted) return judge(f, 1)
  leaks[start] = stored_other
  return kind_now }
function any_tainted(state, low, high,   r) { for (r = low; r <= high; r++) if (substr(state, r + 1, 1) == "1") return 1; return 0 }
function tainted(state, r) { return r == 15 ? 0 : substr(state, r + 1, 1) == "1" }
function taint(state, r, value) { if (r == 15) { pc_tainted = value; return state } return substr(state, 1, r) (value ? "1" : "0") substr(state, r + 2) }
function tainted_in_either(a, b,   out, i) { out = ""; for (i = 1; i <= 16; i++) out = out (substr(a, i, 1) == "1" || substr(b, i, 1) == "1" ? "1" : "0"); return out }
function memory_tainted(state) { return substr(state, 16, 1) == "1" }
function memory_taint(state) { return substr(state, 1, 15) "1" }
# What a load through the base register gives: nothing tainted from the program's text,
# a tainted value from the stack, and from other memory when it is tainted.
function loaded(state, base) { return base != 15 && (tainted(state, base) || memory_tainted(state)) }
function stored(state, base, value) { return value && !tainted(state, base) ? memory_taint(state) : state }
# The state after the word runs (pc_tainted: whether it writes pc a tainted value). A
# call taints what a callee may return and other memory, where it may keep sp.
function transfer(e, state,   b, c, rd, rn, value, opcode, r, offset_register, called) {
  b = bits[e]; c = class[e]; pc_tainted = 0
  rd = register(b, 15); rn = register(b, 19)
  if (c == "data_processing") {
    if (tests_alone(b)) return state
    opcode = field(b, 24, 21)
    value = (opcode != "1101" && opcode != "1111" && tainted(state, rn)) || !bit(b, 25) && (tainted(state, register(b, 3)) || bit(b, 4) && tainted(state, register(b, 11)))
    return taint(state, rd, value)
  }
  if (c == "multiply" || c == "long_multiply") {
    value = tainted(state, register(b, 3)) || tainted(state, register(b, 11)) || bit(b, 21) && (tainted(state, rd) || tainted(state, rn))
    state = taint(state, rn, value)
    return c == "long_multiply" ? taint(state, rd, value) : state
  }
  if (c == "single_transfer" || c == "halfword_transfer") {
    offset_register = c == "single_transfer" ? (bit(b, 25) ? register(b, 3) : 15) : (bit(b, 22) ? 15 : register(b, 3))
    value = bit(b, 20) ? loaded(state, rn) : 0
    if (!bit(b, 20)) state = stored(state, rn, tainted(state, rd))
    if (!bit(b, 24) || bit(b, 21)) state = taint(state, rn, tainted(state, rn) || tainted(state, offset_register))
    return bit(b, 20) ? taint(state, rd, value) : state
  }
  if (c == "block_transfer") {
    if (bit(b, 20)) {
      value = loaded(state, rn)
      for (r = 0; r < 16; r++) if (bit(b, r)) state = taint(state, r, value)
      return state
    }
    for (r = 0; r < 16; r++) if (bit(b, r)) state = stored(state, rn, tainted(state, r))
    return state
  }
  if (c == "swap") { value = loaded(state, rn); state = stored(state, rn, tainted(state, register(b, 3))); return taint(state, rd, value) }
  if (c == "mrs") return taint(state, rd, 0)
  if (c ~ /^msr/ || c == "trap") return state
  if (c == "swi") {
    value = any_tainted(state, 0, 6)
    if (value) state = memory_taint(state)
    return taint(state, 0, value || memory_tainted(state))
  }
  called = c == "branch" && bit(b, 24) || indirect_call[e]
  if (called) {
    for (r = 0; r < 4; r++) state = taint(state, r, 1)
    state = taint(taint(state, 12, 1), 14, 1)
    return memory_taint(state)
  }
  if (c == "branch" || c == "bx") { if (c == "bx") pc_tainted = tainted(state, register(b, 3)); return state }
  return everything_tainted
}

# Data that code reaches (where a function starts, by a direct branch, or by running on
# into it) is read as code, and judged as code; data that is not a whole word cannot be.
# The words after calls that may return only when calls is 1. Whether any became code.
function read_reached_data(calls,   e, how, added) {
  for (e = 1; e <= entries; e++) {
    if (kind[e] != "data") continue
    how = address[e] in function_at ? "a function starts with it" : e in branch_to ? "a branch lands on it" : \
          !runs_into(e) ? "" : flow(e - 1) == "calls" ? "a call before it may return into it" : "code before it runs into it"
    if (how == "" || how ~ /^a call/ && !calls) continue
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
