# What ARMv4T makes of one ARM word, for gp2x/check-code.awk and the tests: its class, or
# why a processor of the console's kind cannot run it in user mode. Load it first:
#   awk -f gp2x/arm-words.awk -f PROGRAM.awk
# A word is a string of 32 bits (binary("e1a00000")), as awk has no bit operations.
#   arm_class(b)          a class, or "KIND: WHY" from the table below
#   form_refusal(class, b)  "" for a form ARMv4T defines in user mode, else "KIND: WHY"
# KIND is "newer" (ARMv4T does not define it; newer processors use it), "unpredictable"
# (ARMv4T leaves its result unpredictable in user mode, or a should-be field is
# otherwise) or "coprocessor" (the console has neither VFP nor FPA).

# The first row whose mask and value match a word decides: a class, or the kind and
# reason of a refusal. A word with condition 1111 or in a space ARMv4T leaves undefined
# came from a newer processor.
BEGIN {
  split("0000 0001 0010 0011 0100 0101 0110 0111 1000 1001 1010 1011 1100 1101 1110 1111", arm_nibbles, " ")
  for (arm_i = 0; arm_i < 16; arm_i++) bits_of[substr("0123456789abcdef", arm_i + 1, 1)] = arm_nibbles[arm_i + 1]
  class_row("f0000000", "f0000000", "newer: condition 1111, the unconditional space of ARMv5 (blx, pld)")
  class_row("0fc000f0", "00000090", "multiply")
  class_row("0f8000f0", "00800090", "long_multiply")
  class_row("0fb00ff0", "01000090", "swap")
  class_row("0f0000f0", "00000090", "newer: the multiply space beyond multiply, long multiply and swap (ARMv6 ldrex, strex, umaal)")
  class_row("0f0000f0", "01000090", "newer: the multiply space beyond multiply, long multiply and swap (ARMv6 ldrex, strex, umaal)")
  class_row("0e1000d0", "000000d0", "newer: a store form of halfword transfer with bit 6 set (ARMv5TE ldrd, strd)")
  class_row("0e000090", "00000090", "halfword_transfer")
  class_row("0ffffff0", "012fff10", "bx")
  class_row("0fbf0fff", "010f0000", "mrs")
  class_row("0fb0fff0", "0120f000", "msr_register")
  class_row("0fff0000", "03200000", "newer: msr with no field to write (ARMv6K hints: nop, yield, wfe, wfi, sev)")
  class_row("0fb0f000", "0320f000", "msr_immediate")
  class_row("0ff000f0", "01200020", "newer: the control space, bits 7-4 0010 (ARMv5TEJ bxj)")
  class_row("0ff000f0", "01200030", "newer: the control space, bits 7-4 0011 (ARMv5 blx)")
  class_row("0ff000f0", "01600010", "newer: the control space, op 11, bits 7-4 0001 (ARMv5 clz)")
  class_row("0f9000f0", "01000050", "newer: the control space, bits 7-4 0101 (ARMv5TE saturating qadd, qsub)")
  class_row("0ff000f0", "01200070", "newer: the control space, op 01, bits 7-4 0111 (ARMv5 bkpt)")
  class_row("0ff000f0", "01600070", "newer: the control space, op 11, bits 7-4 0111 (security extensions smc)")
  class_row("0ff000f0", "01400070", "newer: the control space, op 10, bits 7-4 0111 (virtualization hvc)")
  class_row("0f900090", "01000080", "newer: the control space, bits 7 and 4 10 (ARMv5TE smul, smla)")
  class_row("0ff00000", "03000000", "newer: an immediate in the control space, op 00 (ARMv6T2 movw)")
  class_row("0ff00000", "03400000", "newer: an immediate in the control space, op 10 (ARMv6T2 movt)")
  class_row("0d900000", "01000000", "newer: the control space beyond bx, mrs and msr")
  class_row("0c000000", "00000000", "data_processing")
  class_row("ffffffff", "e7f000f0", "trap")
  class_row("0e000010", "06000010", "newer: the undefined space (ARMv6 media: rev, uxtb, ...)")
  class_row("0c000000", "04000000", "single_transfer")
  class_row("0e000000", "08000000", "block_transfer")
  class_row("0e000000", "0a000000", "branch")
  class_row("0f000000", "0f000000", "swi")
  class_row("0e000000", "0c000000", "coprocessor: a coprocessor load or store")
  class_row("0f000000", "0e000000", "coprocessor: a coprocessor operation or register transfer")
}
function class_row(mask, value, verdict) { class_rows++; class_pattern[class_rows] = pattern_of(mask, value); class_verdict[class_rows] = verdict }

function binary(word,   i, out) { out = ""; for (i = 1; i <= 8; i++) out = out bits_of[substr(word, i, 1)]; return out }
function pattern_of(mask, value,   m, v, i, out) {
  m = binary(mask); v = binary(value); out = "^"
  for (i = 1; i <= 32; i++) out = out (substr(m, i, 1) == "1" ? substr(v, i, 1) : ".")
  return out "$" }
function field(b, high, low) { return substr(b, 32 - high, high - low + 1) }
function value_of(bits,   i, out) { out = 0; for (i = 1; i <= length(bits); i++) out = out * 2 + substr(bits, i, 1); return out }
function bit(b, n) { return substr(b, 32 - n, 1) == "1" }
function tests_alone(b) { return field(b, 24, 21) >= "1000" && field(b, 24, 21) <= "1011" }  # tst, teq, cmp, cmn
function arm_class(b,   i) { for (i = 1; i <= class_rows; i++) if (b ~ class_pattern[i]) return class_verdict[i]; return "newer: no class" }

# The forms ARMv4T leaves undefined or unpredictable within a class: the first that
# applies. Registers by their fields: Rn 19-16, Rd 15-12, Rs 11-8, Rm 3-0 (in a
# multiply, Rd 19-16 and Rn 15-12; in a long multiply, RdHi 19-16 and RdLo 15-12).
function form_refusal(class_now, b) {
  if (class_now == "data_processing") return data_processing_refusal(b)
  if (class_now == "multiply") return multiply_refusal(b)
  if (class_now == "long_multiply") return long_multiply_refusal(b)
  if (class_now == "swap") return swap_refusal(b)
  if (class_now == "halfword_transfer") return halfword_refusal(b)
  if (class_now == "single_transfer") return single_refusal(b)
  if (class_now == "block_transfer") return block_refusal(b)
  if (class_now ~ /^m[rs][rs]/) return status_refusal(class_now, b)
  return "" }
function is_pc(b, high) { return field(b, high, high - 3) == "1111" }
function data_processing_refusal(b,   opcode, shifted_by_register) {
  opcode = field(b, 24, 21); shifted_by_register = !bit(b, 25) && bit(b, 4)
  if (tests_alone(b) && field(b, 15, 12) != "0000") return "unpredictable: tst, teq, cmp or cmn with bits 15-12 (Rd, should be zero) not zero"
  if ((opcode == "1101" || opcode == "1111") && field(b, 19, 16) != "0000") return "unpredictable: mov or mvn with bits 19-16 (Rn, should be zero) not zero"
  if (shifted_by_register && (is_pc(b, 19) || is_pc(b, 15) || is_pc(b, 11) || is_pc(b, 3))) return "unpredictable: pc as a register of a data-processing word shifted by a register"
  if (bit(b, 20) && is_pc(b, 15)) return "unpredictable: S set with pc as destination"
  return "" }
function multiply_refusal(b) {
  if (!bit(b, 21) && field(b, 15, 12) != "0000") return "unpredictable: mul with bits 15-12 (Rn, should be zero) not zero"
  if (is_pc(b, 19) || is_pc(b, 15) || is_pc(b, 11) || is_pc(b, 3)) return "unpredictable: pc in a multiply"
  if (field(b, 19, 16) == field(b, 3, 0)) return "unpredictable: a multiply whose Rd is its Rm"
  return "" }
function long_multiply_refusal(b,   high, low, m) {
  high = field(b, 19, 16); low = field(b, 15, 12); m = field(b, 3, 0)
  if (is_pc(b, 19) || is_pc(b, 15) || is_pc(b, 11) || is_pc(b, 3)) return "unpredictable: pc in a long multiply"
  if (high == low || high == m || low == m) return "unpredictable: a long multiply whose RdHi, RdLo and Rm are not all different"
  return "" }
function swap_refusal(b) {
  if (is_pc(b, 19) || is_pc(b, 15) || is_pc(b, 3)) return "unpredictable: pc in a swap"
  if (field(b, 19, 16) == field(b, 15, 12) || field(b, 19, 16) == field(b, 3, 0)) return "unpredictable: a swap whose Rn is its Rd or its Rm"
  return "" }
function halfword_refusal(b,   by_register) {
  by_register = !bit(b, 22)
  if (!bit(b, 24) && bit(b, 21)) return "newer: a post-indexed halfword transfer with bit 21 set (ARMv6T2 ldrht, strht)"
  if (by_register && field(b, 11, 8) != "0000") return "newer: a halfword transfer by register with bits 11-8 set"
  if (is_pc(b, 15)) return "unpredictable: a halfword or signed-byte transfer of pc"
  return transfer_refusal(b, by_register) }
function single_refusal(b,   by_register) {
  by_register = bit(b, 25)
  if (bit(b, 22) && is_pc(b, 15)) return "unpredictable: ldrb or strb of pc"
  if (!bit(b, 24) && bit(b, 21) && bit(b, 20) && is_pc(b, 15)) return "unpredictable: ldrt into pc"
  return transfer_refusal(b, by_register) }
# What a single or halfword transfer's addressing mode leaves unpredictable.
function transfer_refusal(b, by_register,   writeback) {
  writeback = !bit(b, 24) || bit(b, 21)
  if (by_register && is_pc(b, 3)) return "unpredictable: pc as an offset register"
  if (writeback && is_pc(b, 19)) return "unpredictable: writeback to pc as a base"
  if (writeback && field(b, 19, 16) == field(b, 15, 12)) return "unpredictable: writeback to a base that is also the register transferred"
  if (writeback && by_register && field(b, 19, 16) == field(b, 3, 0)) return "unpredictable: writeback to a base that is also the offset register"
  return "" }
function block_refusal(b,   base, r) {
  base = value_of(field(b, 19, 16))
  if (bit(b, 22)) return "unpredictable: ldm or stm with ^ (the user or saved registers)"
  if (base == 15) return "unpredictable: ldm or stm with pc as base"
  if (field(b, 15, 0) == "0000000000000000") return "unpredictable: an empty register list"
  if (bit(b, 21) && bit(b, base) && bit(b, 20)) return "unpredictable: ldm with writeback and its base in the list"
  if (bit(b, 21) && bit(b, base)) for (r = 0; r < base; r++) if (bit(b, r)) return "unpredictable: stm with writeback and its base in the list, not lowest"
  return "" }
function status_refusal(class_now, b) {
  if (bit(b, 22)) return "unpredictable: the SPSR, which user mode has not"
  if (class_now == "mrs" && is_pc(b, 15)) return "unpredictable: mrs into pc"
  if (field(b, 19, 16) == "0000" && class_now != "mrs") return "newer: msr with no field to write"
  if (class_now == "msr_register" && is_pc(b, 3)) return "unpredictable: msr from pc"
  return "" }
