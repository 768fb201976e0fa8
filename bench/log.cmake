# The leveled log is measured against spdlog's multi-threaded basic file sink.
find_package(spdlog REQUIRED)
target_link_libraries(bench_log PRIVATE spdlog::spdlog)
