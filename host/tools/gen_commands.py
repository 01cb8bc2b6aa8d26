#!/usr/bin/env python3
"""Writes the host's side of the command contract from contract/commands.json.

Usage: gen_commands.py <commands.json> <out.hpp>

For every command: a struct named after it (the command's name in CamelCase) with its name, its kind, its
arguments as members (snake_case) in contract order, their specs, and a read() that takes them from the page's
arguments in that order. MARLIX_COMMANDS(X) lists the structs in contract order. The bodies stay in
app/dispatcher.cpp, one overload of `body` per struct, so a command missing its body does not compile.
"""

import json
import re
import sys

KINDS = {"S", "A", "B", "L"}

# The member's C++ type and the Args reader that fills it, per argument type.
TYPES = {
    "Text": ("std::string", "text"),
    "TextOrNull": ("std::optional<std::string>", "text_or_null"),
    "Boolean": ("bool", "boolean"),
    "Integer": ("std::int64_t", "integer"),
    "Port": ("std::optional<std::uint16_t>", "port"),
    "UnsignedOrNull": ("std::optional<std::uint64_t>", "unsigned_or_null"),
    "Texts": ("std::vector<std::string>", "texts"),
    "TextsOrNull": ("std::optional<std::vector<std::string>>", "texts_or_null"),
    "Record": ("{r}", "record<{r}>"),
    "RecordList": ("std::vector<{r}>", "records<{r}>"),
    "RecordListOrNull": ("std::optional<std::vector<{r}>>", "records_or_null<{r}>"),
}
RECORD_TYPES = {"Record", "RecordList", "RecordListOrNull"}


def fail(message):
    sys.exit("gen_commands.py: " + message)


def camel_struct(name):
    return "".join(part.capitalize() for part in name.split("_"))


def snake_member(key):
    return re.sub(r"([A-Z])", lambda m: "_" + m.group(1).lower(), key)


def check(commands):
    seen = set()
    for c in commands:
        name = c.get("name")
        if not isinstance(name, str) or not re.fullmatch(r"[a-z]+(_[a-z]+)*", name) or not 8 <= len(name) <= 24:
            fail(f"the command name {name!r} is not snake_case of 8 to 24 letters")
        if name in seen:
            fail(f"the command {name} is named twice")
        seen.add(name)
        if c.get("kind") not in KINDS:
            fail(f"the command {name} has the kind {c.get('kind')!r}, not S, A, B or L")
        keys = set()
        for arg in c.get("args", []):
            if not (2 <= len(arg) <= 3) or arg[1] not in TYPES:
                fail(f"the command {name} has an argument {arg!r} of no known type")
            if not re.fullmatch(r"[a-z][a-zA-Z]*", arg[0]) or arg[0] in keys:
                fail(f"the command {name} has a key {arg[0]!r} that is not camelCase or is named twice")
            keys.add(arg[0])
            if (arg[1] in RECORD_TYPES) != (len(arg) == 3):
                fail(f"the command {name}'s key {arg[0]} names a record exactly when its type is a record kind")


def main():
    if len(sys.argv) != 3:
        fail("usage: gen_commands.py <commands.json> <out.hpp>")
    with open(sys.argv[1], encoding="utf-8") as f:
        commands = json.load(f)["commands"]
    check(commands)

    out = [
        "// Generated from contract/commands.json by host/tools/gen_commands.py at build time; do not edit.",
        "// Included by app/dispatcher.cpp after the headers that declare the record types.",
        "#pragma once",
        "",
        "#include <array>",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <vector>",
        "",
        '#include "app/dispatcher.hpp"',
        "",
        "namespace marlix::cmd {",
        "",
    ]
    for c in commands:
        struct = camel_struct(c["name"])
        args = c.get("args", [])
        out.append(f"struct {struct} {{")
        out.append(f'    static constexpr std::string_view kName = "{c["name"]}";')
        out.append(f"    static constexpr CommandKind kKind = CommandKind::{c['kind']};")
        specs = ", ".join(
            f'ArgSpec{{"{a[0]}", ArgType::{a[1]}, "{a[2] if len(a) == 3 else ""}"}}' for a in args)
        out.append(f"    static constexpr std::array<ArgSpec, {len(args)}> kArgs{{{{{specs}}}}};")
        reads = []
        for a in args:
            cpp_type, reader = TYPES[a[1]]
            record = a[2] if len(a) == 3 else ""
            member = snake_member(a[0])
            out.append(f"    {cpp_type.format(r=record)} {member}{{}};")
            reads.append(f'{member} = a.{reader.format(r=record)}("{a[0]}");')
        if reads:
            out.append("    void read(Args& a) {")
            out.extend("        " + r for r in reads)
            out.append("    }")
        else:
            out.append("    void read(Args&) {}")
        out.append("};")
        out.append("")
    out.append("}  // namespace marlix::cmd")
    out.append("")
    out.append(f"#define MARLIX_COMMAND_COUNT {len(commands)}")
    out.append("// The commands in contract order.")
    out.append("#define MARLIX_COMMANDS(X) \\")
    out.extend(f"    X({camel_struct(c['name'])}) \\" for c in commands)
    out.append("")
    text = "\n".join(out) + "\n"

    # Rewrite only on a change, so an unchanged contract rebuilds nothing.
    try:
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
