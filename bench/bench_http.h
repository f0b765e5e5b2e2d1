// What the office page's benchmarks share: 50 clients asking one path on
// keep-alive connections, the same library serving fixed bytes as the
// reference, and a reporter that keeps each benchmark's medians.
#pragma once

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quilop::bench {

inline constexpr int kClients = 50;
inline constexpr int kRequestsPerClient = 400;

// kClients clients, each on its own keep-alive connection asking `path`
// kRequestsPerClient times with the cookie; the requests per second over
// all of them.
inline double Hammer(int port, const std::string& path, const std::string& cookie) {
  std::atomic<int> failures{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      httplib::Headers headers = {{"Cookie", cookie}};
      for (int i = 0; i < kRequestsPerClient; ++i) {
        auto res = client.Get(path.c_str(), headers);
        if (!res || res->status != 200) ++failures;
      }
    });
  for (std::thread& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failures > 0) std::fprintf(stderr, "%d requests failed\n", failures.load());
  return kClients * kRequestsPerClient / seconds;
}

// The reference: the same library serving `body` at `path` from a handler
// that does nothing else, with the office's own connection settings (a
// thread for each client, 100 requests per connection). Started at the
// first call, stopped at exit; its port.
inline int PlainServer(const std::string& path, const std::string& body) {
  static std::string served;
  static httplib::Server plain;
  static int port = 0;
  static std::thread thread;
  if (port == 0) {
    served = body;
    plain.new_task_queue = [] { return new httplib::ThreadPool(kClients + 8); };
    plain.set_keep_alive_max_count(100);
    plain.set_tcp_nodelay(true);
    plain.Get(path, [](const httplib::Request&, httplib::Response& res) { res.set_content(served, "application/json"); });
    port = plain.bind_to_any_port("127.0.0.1");
    thread = std::thread([] { plain.listen_after_bind(); });
    std::atexit([] {
      plain.stop();
      thread.join();
    });
  }
  return port;
}

// Keeps, for each benchmark, the median of its repetitions' real time and
// of its "requests_per_s" counter.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        auto it = run.counters.find("requests_per_s");
        if (it != run.counters.end()) rates[run.run_name.function_name] = it->second.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
  std::map<std::string, double> rates;
};

inline void ConfigureRequests(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->Iterations(1)->UseRealTime();
}

}  // namespace quilop::bench
