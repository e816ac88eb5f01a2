# The deepest stack use from main, over the call graphs g++ writes with -fcallgraph-info=su:
# each function's own frame, plus 4 bytes of return address for each 32-bit call. An indirect
# call (a virtual one of the console's host) counts as the deepest method of the DOS host.
# Prints "BYTES (main > f > g ...)"; fails on recursion or on a frame of unbounded size.
/^node:/ {
  title = $0; sub(/.*title: "/, "", title); sub(/".*/, "", title)
  label = $0; sub(/.*label: "/, "", label)
  if (match(label, /[0-9]+ bytes \([a-z,]+\)/)) {
    usage = substr(label, RSTART, RLENGTH)
    bytes[title] = usage + 0
    if (usage ~ /dynamic/ && usage !~ /bounded/) unbounded[title] = 1
    if (label ~ /console\/dos\// && title ~ /Host/) backend[title] = 1
  }
  next
}
/^edge:/ {
  from = $0; sub(/.*sourcename: "/, "", from); sub(/".*/, "", from)
  to = $0; sub(/.*targetname: "/, "", to); sub(/".*/, "", to)
  key = from SUBSEP to
  if (!(key in seen)) { seen[key] = 1; calls[from] = calls[from] " " to }
}
function deepest(f,    n, i, list, d, best, via) {
  if (f in depth) return depth[f]
  if (f in visiting) { print "recursion through " f; failed = 1; exit 1 }
  if (f in unbounded) { print f " has a frame of unbounded size"; failed = 1; exit 1 }
  visiting[f] = 1
  best = 0; via = ""
  n = split(calls[f], list, " ")
  for (i = 1; i <= n; i++) {
    if (list[i] == "__indirect_call") d = deepest_backend()
    else d = deepest(list[i])
    if (d + 4 > best) { best = d + 4; via = list[i] }
    if (list[i] == "__indirect_call") path[list[i]] = backend_deepest
  }
  delete visiting[f]
  path[f] = via
  depth[f] = bytes[f] + best
  return depth[f]
}
function deepest_backend(    g, d, best) {
  best = 0
  for (g in backend) { d = deepest(g); if (d > best) { best = d; backend_deepest = g } }
  return best
}
END {
  if (failed) exit 1
  if (!("main" in bytes)) { print "no main in the call graphs"; exit 1 }
  total = deepest("main") + 4  # the start-up code's call of main
  chain = "main"
  for (f = "main"; path[f] != ""; f = path[f]) chain = chain " > " path[f]
  print total " (" chain ")"
}
