#!/usr/bin/env bash
# After a failed ctest run: repeats, for each failed test, the lines that say why
# (gtest failures, sanitizer reports, crashes), so they stand at the end of a long
# log instead of somewhere in the middle of a failing program's chatter.
set -uo pipefail
dir="${1:-.}/Testing/Temporary"
[ -f "$dir/LastTestsFailed.log" ] || exit 0
echo "==================== why the failed tests failed ===================="
while IFS=: read -r _ name; do
    echo "---- $name"
    awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Test: " name "$" { on = 1; next }
        on && /^"[^"]+" end time:/ { exit }
        on && /^\[ RUN      \]/ { run = $0; shown = 0; next }
        on && (/: Failure$/ || /^\[  FAILED  \]/ || /ERROR: (Address|Leak|Undefined)Sanitizer/ ||
                /runtime error:/ || /^SUMMARY: / || /Expected|Which is|Value of|Actual:|  actual|  expected/ ||
                /^    #[0-9]+ / || /terminate called|Aborted|Segmentation fault/) {
            if (run != "" && !shown) { print run; shown = 1 }
            print; if (++n > 80) exit
        }
    ' "$dir/LastTest.log"
done < "$dir/LastTestsFailed.log"
