-- wrk script of bench/load.sh: every response must be a 200 of the expected
-- length (the script's one argument, in bytes); done() prints the counts,
-- the requests per second and the 99th percentile of the latency.
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  expected = tonumber(args[1])
  good, bad = 0, 0
end

function response(status, headers, body)
  if status == 200 and #body == expected then good = good + 1 else bad = bad + 1 end
end

function done(summary, latency, requests)
  local good_total, bad_total = 0, 0
  for _, thread in ipairs(threads) do
    good_total = good_total + thread:get("good")
    bad_total = bad_total + thread:get("bad")
  end
  local e = summary.errors
  io.write(string.format("load: responses %d good %d bad %d req/s %.0f p99_ms %.1f connect_errors %d write_errors %d timeouts %d read_errors %d\n",
    summary.requests, good_total, bad_total, summary.requests / (summary.duration / 1e6),
    latency:percentile(99) / 1000, e.connect, e.write, e.timeout, e.read))
end
