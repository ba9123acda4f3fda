#!/usr/bin/env bash
# Runs scripts/check-coroutines.py against small trees: it must pass awaits
# into variables and fail, naming the line, on a co_await inside ?: or a
# braced initialiser, and on a capturing lambda or designated list inside an
# awaited expression, in every folder the builds compile.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-coroutines.py"
finding='^[^ ]+:[0-9]+: '
. "$(dirname "$0")/check-harness.sh"

expect "awaits into variables, in conditions and in lambdas pass" 0 "no co_await in a conditional" "$(tree good \
  'app/a/Good.cpp=QCoro::Task<int> f(bool c)\n{\n    const int x = co_await one();\n    co_await g(c ? 1 : 2);\n    if (c) { co_await h(); }\n    for (const int y : co_await list()) {}\n    auto t = Foo{[&]() -> QCoro::Task<> { co_await h(); }};\n    auto u = [&]() -> QCoro::Task<int> { co_return co_await one(); };\n    const char *s = "a ? b : c { co_await x }";\n    // c ? co_await one() : 2;\n    /* Foo{co_await one()} */\n    co_return c ? x : 0;\n}\n')"

expect "each await of a conditional operator fails at its line" 1 \
  'app/memory/Bulk\.cpp:3: co_await inside a conditional operator' "$(tree ternary \
  'app/memory/Bulk.cpp=QCoro::Task<> f(bool change)\n{\n    const bool ok = change ? co_await a() : co_await b();\n}\n')" 2

expect "an await nested in a call inside a branch fails" 1 'app/x/Nested\.cpp:2: co_await inside a conditional operator' \
  "$(tree nested 'app/x/Nested.cpp=QCoro::Task<> f(bool c)\n{ auto v = c ? g(co_await a()) : 0; }\n')" 1

expect "an await in a braced initialiser fails" 1 'co_await inside a braced initialiser' "$(tree braces \
  'app/y/Init.cpp=QCoro::Task<Result> f()\n{\n    auto list = QList<int>{1, co_await two()};\n    call({co_await a(), 2});\n    co_return Result{.value = co_await load()};\n}\n')" 3

expect "host, cloud and the speech worker are checked too" 1 \
  'speech-worker/Work\.cpp:1: co_await inside a conditional' "$(tree folders \
  'host/Main.cpp=auto x = c ? co_await a() : 0;\n' \
  'cloud/Db.cpp=auto y = Row{co_await a()};\n' \
  'speech-worker/Work.cpp=auto z = c ? 0 : co_await b();\n')" 3

expect "a capturing lambda or a designated list inside an awaited call fails at its line" 1 \
  'app/z/Temp\.cpp:3: capturing lambda or designated initialiser' "$(tree temporaries \
  'app/z/Temp.cpp=QCoro::Task<> f(std::shared_ptr<State> state)\n{\n    co_await poll(url, [state](Reply *r) { state->reply = r; });\n    co_await save(base.copyWith({.title = name}));\n    co_await start(handler, [this] { return token(); });\n    co_return co_await g(x, [=]() mutable { ++n; });\n}\n')" 4

expect "named lambdas, capture-free lambdas, subscripts and awaiter braces pass" 0 "no co_await in a conditional" \
  "$(tree named 'app/z/Named.cpp=QCoro::Task<> f()\n{\n    auto started = [state](Reply *r) { state->reply = r; };\n    co_await poll(url, std::move(started));\n    co_await g([] { return 1; });\n    co_await h(list[i], map[key](2));\n    co_await LatchWait{&m_latch};\n    const Query q{.limit = 1};\n    co_await run(q);\n}\n')"

expect "a tree without sources is an error" 2 'no sources' "$(tree empty)"

expect "the checkout has no such await" 0 "no co_await in a conditional" "$(cd "$(dirname "$0")/../.." && pwd)"

verdict
