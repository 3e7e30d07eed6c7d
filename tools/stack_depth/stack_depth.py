#!/usr/bin/env python3
"""Static worst-case stack depth of a firmware image.

The call graph comes from the linked image's disassembly (bl/blx targets, and
branches into another function as tail calls), so it covers every routine in
the image, library code included. Frame sizes come from the compiler's
-fcallgraph-info=su files (.ci, beside each object). A routine without them
(start-up assembly, libgcc's soft float, newlib) is bounded by the sum of all
its stack-lowering instructions (push, stmdb sp!, sub sp, str/strd with
pre-decrement of sp): exact for routines that lower the stack once, an upper
bound otherwise; a compiler figure below that bound (GCC omits a variadic
function's register save area) is raised to it. Indirect calls (blx/bx through a register other than lr,
loads into pc) and recursion cannot be bounded and are listed.

  stack_depth.py --elf VELTOR.elf --build-dir DIR... [--objdump TOOL]
                 [--root main --root Reset_Handler] [--json]
"""

import argparse
import json
import os
import re
import subprocess
import sys
from pathlib import Path

EXCEPTION_FRAME = 32  # a Cortex-M3 exception entry pushes 8 words

HEADER = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSN = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
TARGET = re.compile(r"^([0-9a-f]+) <([^>+]+)(\+0x[0-9a-f]+)?>")
REGLIST = re.compile(r"\{([^}]*)\}")
SUB_SP = re.compile(r"^sp, (?:sp, )?#(\d+)")
PRE_DEC = re.compile(r"\[sp, #-(\d+)\]!")
CI_NODE = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"')
CI_FRAME = re.compile(r"(\d+) bytes \(([a-z,]+)\)")


def count_registers(text):
    m = REGLIST.search(text)
    if not m:
        return 0
    n = 0
    for part in m.group(1).split(","):
        part = part.strip()
        if "-" in part:
            lo, hi = part.split("-")
            n += int(hi.strip()[1:]) - int(lo.strip()[1:]) + 1
        elif part:
            n += 1
    return n


def stack_lowering(mnemonic, operands):
    """Bytes an instruction lowers SP by (0 if it does not)."""
    base = mnemonic.split(".")[0]
    if base == "push" or (base == "stmdb" and operands.startswith("sp!")):
        return 4 * count_registers(operands)
    if base in ("sub", "subw") and operands.startswith("sp,"):
        m = SUB_SP.match(operands)
        return int(m.group(1)) if m else 0
    if base.startswith("str") and PRE_DEC.search(operands):
        return int(PRE_DEC.search(operands).group(1))
    return 0


def is_indirect(mnemonic, operands):
    base = mnemonic.split(".")[0]
    if base in ("blx", "bx") and re.match(r"^r\d+$|^ip$|^sl$|^fp$", operands):
        return True
    if base == "mov" and operands.startswith("pc,"):
        return True
    # ldr pc, [sp], #4 is a return (a pop of one register).
    if base.startswith("ldr") and operands.startswith("pc,") and "[sp]" not in operands:
        return True
    return False


def disassemble(objdump, elf):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf], check=True,
                         capture_output=True, text=True).stdout
    functions = {}  # name -> dict
    current = None
    for line in out.splitlines():
        h = HEADER.match(line)
        if h:
            current = {"name": h.group(2), "start": int(h.group(1), 16), "insns": []}
            functions[current["name"]] = current
            continue
        i = INSN.match(line)
        if i and current is not None:
            current["insns"].append((int(i.group(1), 16), i.group(2), i.group(3).strip()))
    ordered = sorted(functions.values(), key=lambda f: f["start"])
    for f, nxt in zip(ordered, ordered[1:] + [None]):
        f["end"] = nxt["start"] if nxt else f["start"] + 2 * max(1, len(f["insns"]))
    return functions, ordered


def owner_of(address, ordered):
    lo, hi = 0, len(ordered) - 1
    best = None
    while lo <= hi:
        mid = (lo + hi) // 2
        if ordered[mid]["start"] <= address:
            best = ordered[mid]
            lo = mid + 1
        else:
            hi = mid - 1
    return best


def build_graph(functions, ordered):
    for f in functions.values():
        f["calls"] = []  # (callee name, call site, kind)
        f["indirect"] = []
        f["lowering"] = 0
        for address, mnemonic, operands in f["insns"]:
            f["lowering"] += stack_lowering(mnemonic, operands)
            if is_indirect(mnemonic, operands):
                f["indirect"].append(address)
                continue
            base = mnemonic.split(".")[0]
            if not base.startswith("b") or base in ("bic", "bics", "bfi", "bfc", "bkpt"):
                continue
            t = TARGET.match(operands)
            if not t:
                continue
            target = int(t.group(1), 16)
            callee = owner_of(target, ordered)
            if callee is None:
                continue
            if base in ("bl", "blx"):
                f["calls"].append((callee["name"], address, "call"))
            elif not (f["start"] <= target < f["end"]) and callee is not f:
                f["calls"].append((callee["name"], address, "tail"))


def read_frames(build_dir):
    """Assembler name -> (bytes, qualifier) from every .ci of the build."""
    frames = {}
    for ci in Path(build_dir).rglob("*.ci"):
        if "CompilerId" in str(ci):
            continue
        for m in CI_NODE.finditer(ci.read_text(errors="replace")):
            name = m.group(1).rsplit(":", 1)[-1]
            fr = CI_FRAME.search(m.group(2).replace("\\n", "\n"))
            if fr:
                size = int(fr.group(1))
                old = frames.get(name)
                if old is None or size > old[0]:
                    frames[name] = (size, fr.group(2))
    return frames


def symbol_values(objdump, elf, names):
    out = subprocess.run([objdump, "-t", elf], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[-1] in names:
            values[parts[-1]] = int(parts[0], 16)
    return values


class Analysis:
    def __init__(self, functions, frames):
        self.functions = functions
        self.frames = frames
        self.memo = {}
        self.unbounded = {}  # function -> reasons
        self.estimated = set()

    def frame(self, name):
        f = self.functions[name]
        key = name if name in self.frames else name.split(".")[0]
        if key in self.frames:
            size, qualifier = self.frames[key]
            if "dynamic" in qualifier and "bounded" not in qualifier:
                self.unbounded.setdefault(name, set()).add("dynamic stack allocation")
            # GCC leaves a variadic function's register save area (push
            # {r0-r3}) out of its figure; the code's own bound covers it.
            return max(size, f["lowering"]), "compiler"
        self.estimated.add(name)
        return f["lowering"], "prologue"

    def depth(self, name, active=()):
        if name in self.memo:
            return self.memo[name]
        if name in active:
            self.unbounded.setdefault(name, set()).add("recursion")
            return 0, [name]
        f = self.functions[name]
        own, _ = self.frame(name)
        if f["indirect"]:
            sites = ", ".join("0x%x" % a for a in f["indirect"])
            self.unbounded.setdefault(name, set()).add("indirect call at " + sites)
        best, best_path = 0, []
        for callee, _, _ in f["calls"]:
            d, p = self.depth(callee, active + (name,))
            if d > best:
                best, best_path = d, p
        result = (own + best, [name] + best_path)
        self.memo[name] = result
        return result


def demangle(names, objdump):
    cxxfilt = objdump.replace("objdump", "c++filt")
    try:
        out = subprocess.run([cxxfilt], input="\n".join(names), check=True,
                             capture_output=True, text=True).stdout.splitlines()
        return dict(zip(names, out))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--elf", required=True)
    ap.add_argument("--build-dir", action="append", required=True,
                    help="a directory with the image's .ci files (repeatable)")
    ap.add_argument("--objdump", default="arm-none-eabi-objdump")
    ap.add_argument("--root", action="append", help="entry points (default main, Reset_Handler)")
    ap.add_argument("--json", action="store_true", help="print a JSON object instead of text")
    args = ap.parse_args()
    roots = args.root or ["main", "Reset_Handler"]

    functions, ordered = disassemble(args.objdump, args.elf)
    build_graph(functions, ordered)
    frames = {}
    for directory in args.build_dir:
        for name, frame in read_frames(directory).items():
            if name not in frames or frame[0] > frames[name][0]:
                frames[name] = frame
    analysis = Analysis(functions, frames)
    symbols = symbol_values(args.objdump, args.elf, {"__stack_start", "__initial_sp"})
    stack_size = None
    if "__stack_start" in symbols and "__initial_sp" in symbols:
        stack_size = symbols["__initial_sp"] - symbols["__stack_start"]

    results = {}
    for root in roots:
        if root not in functions:
            print("stack depth: no function %s in %s" % (root, args.elf), file=sys.stderr)
            return 1
        depth, path = analysis.depth(root)
        results[root] = {"bytes": depth, "path": path,
                         "frames": [analysis.frame(p)[0] for p in path]}

    reached = set()

    def visit(name):
        if name in reached:
            return
        reached.add(name)
        for callee, _, _ in functions[name]["calls"]:
            visit(callee)

    for root in roots:
        visit(root)
    estimated = sorted(n for n in analysis.estimated if n in reached)
    unbounded = {n: sorted(r) for n, r in analysis.unbounded.items() if n in reached}
    if not frames:
        unbounded["(build)"] = ["no .ci files: every frame is a prologue estimate"]

    if args.json:
        json.dump({"roots": results, "estimated": {n: analysis.frame(n)[0] for n in estimated},
                   "unbounded": unbounded, "stack_bytes": stack_size,
                   "exception_frame_bytes": EXCEPTION_FRAME}, sys.stdout, indent=1)
        print()
        return 0

    pretty = demangle(sorted(reached), args.objdump)
    print("-- stack depth (static worst case%s):" % ("" if not unbounded else ", see notes"))
    for root, r in results.items():
        spare = ""
        if stack_size is not None:
            left = stack_size - r["bytes"]
            spare = ", %d of %d left, exception frame (%d) %s" % (
                left, stack_size, EXCEPTION_FRAME, "fits" if left >= EXCEPTION_FRAME else "does NOT fit")
        print("--   from %s: %d bytes%s" % (root, r["bytes"], spare))
        print("--     " + " > ".join("%s(%d)" % (pretty.get(p, p), fr)
                                  for p, fr in zip(r["path"], r["frames"])))
    if estimated:
        print("--   no compiler stack data, bounded from the code (bytes): " +
              ", ".join("%s %d" % (pretty.get(n, n), analysis.frame(n)[0]) for n in estimated))
    for name, reasons in sorted(unbounded.items()):
        print("--   cannot bound %s: %s" % (pretty.get(name, name), "; ".join(reasons)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
