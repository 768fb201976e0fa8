# The second anchor of the work-queue benchmark is boost::asio::thread_pool (header-only).
find_package(Boost 1.66 REQUIRED)
target_link_libraries(bench_threads PRIVATE Boost::boost)
