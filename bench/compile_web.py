#!/usr/bin/env python3
"""The compile in the web engine the application runs in: bench/compile builds compile_web.ts into one script,
and this runs it inside the minimal WebKitGTK host (the engine of the application's window, without its
interface) through WebKitWebDriver, and prints the medians. --smoke: one round at 2,000 elements."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import goal_line, run_in_web_engine  # noqa: E402


def main(script_path):
    figures = run_in_web_engine(script_path, "MarlixCompileBench")
    if figures is None:
        return 1
    sizes = [size for size in (2000, 10000) if f"document{size}" in figures]
    for size in sizes:
        print(f"in the web engine, {size:,} elements: compile with its document {figures[f'document{size}']:.2f} ms; "
              f"recompile after a one-element style edit {figures[f'style{size}']:.2f} ms; "
              f"after a one-element text edit {figures[f'text{size}']:.2f} ms")
    growth = figures["document10000"] / figures["document2000"] if 10000 in sizes else None
    goal_line("compile.web-recompile-2000", figures["style2000"], "ms", "<=", 2, 2)
    goal_line("compile.web-recompile-10000", figures.get("style10000"), "ms", "<=", 5, 2)
    goal_line("compile.web-growth", growth, "x", "<=", 5.5, 2)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
