#!/usr/bin/env bash
# Runs scripts/check-headers.py on small git trees with a compile command of
# their own: a header missing a project include fails, naming it; one missing
# a system include fails once it changed on a branch; passes are kept and not
# compiled again until the header or what it includes changes.
set -uo pipefail
checks="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-headers.py"
finding='does not compile on its own'
. "$(dirname "$0")/check-harness.sh"
compiler=$(command -v clang++-16 || command -v clang++)
export HOME="$work/home"

# headers NAME FILE=CONTENT...: a tree with a commit on main, the check and an
# App compile command; `script` runs the tree's own copy.
headers() {
  local dir
  dir=$(tree "$@")
  cp "$checks" "$dir/scripts/"
  mkdir -p "$dir/build"
  printf '[{"directory": "%s/build", "command": "%s -std=c++20 -I%s/app -o app/CMakeFiles/ParvelApp.dir/unity/u.cpp.o -c u.cpp", "file": "u.cpp"}]\n' \
    "$dir" "$compiler" "$dir" > "$dir/build/compile_commands.json"
  git -C "$dir" init -q -b main && git -C "$dir" add -A &&
    git -C "$dir" -c user.email=t@t -c user.name=t commit -qm base
  echo "$dir"
}
on_branch() { git -C "$1" checkout -q -b topic; }
commit() { git -C "$1" add -A && git -C "$1" -c user.email=t@t -c user.name=t commit -qm step; }

thing='app/b/Thing.h=#pragma once\n#include <string>\nstruct Thing { std::string name; };\n'
good='app/a/Good.h=#pragma once\n#include "b/Thing.h"\n#include <vector>\nstruct Good { std::vector<Thing> things; };\n'

dir=$(headers good "$thing" "$good" 'app/b/lazy/Odd.h=#pragma once\nnot c++;\n')
script="$dir/scripts/check-headers.py"
expect "headers that include what they use pass; lazy modules are not looked at" 0 "2 headers" "$dir/build" 0
expect "and a second run compiles none" 0 ", 0 compiled" "$dir/build"
printf '#pragma once\n#include <string>\nstruct Thing { std::string name; int size; };\n' > "$dir/app/b/Thing.h"
expect "an edited include compiles its includers again" 0 ", 2 compiled" "$dir/build"

dir=$(headers project "$thing" "$good" 'app/a/Bare.h=#pragma once\nstruct Bare { Thing thing; };\n')
script="$dir/scripts/check-headers.py"
expect "a header missing a project include fails, named" 1 "app/a/Bare\\.h: $finding.*Thing" "$dir/build" 1

# <string> reaches the precompiled header through Thing.h: an unchanged header
# that forgets it passes, a changed one is checked alone and fails.
loose='app/a/Loose.h=#pragma once\nstruct Loose { std::string text; };\n'
dir=$(headers system "$thing" "$loose")
script="$dir/scripts/check-headers.py"
expect "an unchanged header missing a system include passes on main" 0 "0 changed ones alone" "$dir/build" 0
expect "--all checks every header alone and finds it" 1 "app/a/Loose\\.h: $finding \\(checked alone\\)" "$dir/build" 1 --all
on_branch "$dir"
printf '#pragma once\nstruct Loose { std::string text; int n; };\n' > "$dir/app/a/Loose.h"
expect "changed on a branch, it is checked alone and fails" 1 "app/a/Loose\\.h: $finding \\(checked alone\\)" "$dir/build" 1
commit "$dir"
expect "committed too" 1 "1 changed ones alone" "$dir/build" 1
printf '#pragma once\n#include <string>\nstruct Loose { std::string text; int n; };\n' > "$dir/app/a/Loose.h"
expect "with its include it passes" 0 "0 failed" "$dir/build" 0

verdict
