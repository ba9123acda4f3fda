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
        on && /^<end of output>$/ { out = 0 }
        on && /^Output:/ { out = 1; next }
        # The last lines before the end, for a crash that says nothing the
        # patterns below know (a Qt fatal message, an abort without a report).
        on && out { tail[t++ % 25] = $0 }
        on && /^\[ RUN      \]/ { run = $0; shown = 0; next }
        on && (/: Failure$/ || /^\[  FAILED  \]/ || /ERROR: (Address|Leak|Undefined)Sanitizer/ ||
                /runtime error:/ || /^SUMMARY: / || /Expected|Which is|Value of|Actual:|  actual|  expected/ ||
                /^    #[0-9]+ / || /terminate called|Aborted|Segmentation fault|^ASSERT|^FATAL|QThread: Destroyed/) {
            if (run != "" && !shown) { print run; shown = 1 }
            print; if (++n > 80) exit
        }
        END {
            if (n > 0) exit
            print "(no line says why; the last lines it printed:)"
            for (i = (t > 25 ? t - 25 : 0); i < t; ++i) print tail[i % 25]
        }
    ' "$dir/LastTest.log"
done < "$dir/LastTestsFailed.log"
