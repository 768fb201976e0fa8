// The tree listings against find(1) on one generated tree, and the file digest against md5sum(1)
// on one generated file, each as real time per run:
//   Enum/FindInAll, Enum/EnumFiles, Enum/GetFileAndFloderNum  vs  Enum/find (-printf '%s %p\n')
//   FileMD5/hostkit (CPubFuncFile::GetFileMD5Code)            vs  FileMD5/md5sum
// The tree (100,000 files in 1,000 folders) and the 256 MiB file are made in a temporary folder
// when the program starts and removed when it ends. The programs' output goes to /dev/null.
// FindInAll and EnumFiles fill records of fixed size (2 KB and 5 KB each, 220 MB and 525 MB for
// the tree), which find does not: each run pays for that memory as well as for the walk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <hostkit/files.h>

#include "platform/process/spawn.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr std::size_t kDigestBytes = 256u << 20;

struct Fixture {
  std::filesystem::path root, tree, big;
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostkit-bench-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    tree = root / "tree";
    // Ten top folders of 99 sub-folders each, plus the top ones themselves: 1,000 folders, every
    // one holding 100 files of 0 to 8 KiB (sparse, so making them costs no writes).
    unsigned seed = 1;
    int made = 0;
    for (int top = 0; top < 10; ++top) {
      const std::filesystem::path t = tree / ("top" + std::to_string(top));
      for (int sub = -1; sub < 99; ++sub) {
        const std::filesystem::path folder = sub < 0 ? t : t / ("folder" + std::to_string(sub));
        std::filesystem::create_directories(folder);
        ++made;
        for (int f = 0; f < kFilesPerFolder; ++f) {
          const std::string file = (folder / ("file" + std::to_string(f) + ".dat")).string();
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0) std::abort();
          seed = seed * 1103515245u + 12345u;
          if (::ftruncate(fd, (seed >> 8) % 8192) != 0) std::abort();
          ::close(fd);
        }
      }
    }
    if (made != kFolders) std::abort();
    big = root / "big.bin";
    std::FILE *out = std::fopen(big.c_str(), "wb");
    if (out == nullptr) std::abort();
    std::vector<unsigned char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    for (std::size_t done = 0; done < kDigestBytes; done += block.size())
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) std::abort();
    std::fclose(out);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void run_program(benchmark::State &state, std::vector<std::string> args) {
  namespace process = hostkit::platform::process;
  process::SpawnRequest request;
  request.program = args[0];
  request.search_path = true;
  request.args.assign(args.begin() + 1, args.end());
  request.out = process::SpawnRequest::Out::null;
  for (auto _ : state) {
    int error = 0;
    std::optional<process::Child> child = process::spawn(request, error);
    if (!child) {
      state.SkipWithError((args[0] + " cannot be started").c_str());
      return;
    }
    const std::optional<process::ExitStatus> status = child->wait(-1);
    if (!status || !status->exited || status->code != 0) {
      state.SkipWithError((args[0] + " failed").c_str());
      return;
    }
  }
}

void BM_FindInAll(benchmark::State &state) {
  const std::wstring tree = fixture().tree.wstring();
  std::size_t nodes_seen = 0;
  for (auto _ : state) {
    CArray<FileOp::_FileInfo *, FileOp::_FileInfo *> nodes;
    FileOp::FilesNode context;
    if (!FileOp::FileOpJet::FindInAll(&nodes, tree.c_str(), &context)) state.SkipWithError("FindInAll failed");
    state.PauseTiming();  // freeing is the host's business, after the search
    nodes_seen = static_cast<std::size_t>(nodes.GetSize());
    for (INT_PTR i = 0; i < nodes.GetSize(); ++i) delete nodes[i];
    // The nodes (over 2 KB each, 220 MB for the tree) go back to the system, so that every run
    // makes its nodes in fresh memory as a host's first search does, instead of depending on
    // whether the allocator kept the last run's memory.
    ::malloc_trim(0);
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(nodes_seen);
}

void BM_EnumFiles(benchmark::State &state) {
  const std::wstring tree = fixture().tree.wstring();
  std::size_t seen = 0;
  for (auto _ : state) {
    auto files = std::make_unique<CArray<MyFileInfo, MyFileInfo const &>>();
    if (!CPubFuncFile::EnumFiles(tree.c_str(), *files, 1)) state.SkipWithError("EnumFiles failed");
    state.PauseTiming();  // freeing is the host's business, after the listing
    seen = static_cast<std::size_t>(files->GetSize());
    files.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(seen);
}

void BM_GetFileAndFloderNum(benchmark::State &state) {
  const CString tree(fixture().tree.wstring().c_str());
  int files = 0, folders = 0;
  for (auto _ : state) {
    files = folders = 0;
    FileOp::FileOpJet::GetFileAndFloderNum(tree, files, folders);
  }
  if (files != kFolders * kFilesPerFolder || folders != kFolders) state.SkipWithError("wrong counts");
  state.counters["entries"] = files + folders;
}

void BM_find(benchmark::State &state) { run_program(state, {"find", fixture().tree.string(), "-printf", "%s %p\n"}); }

void BM_FileMD5_hostkit(benchmark::State &state) {
  const std::wstring big = fixture().big.wstring();
  for (auto _ : state) {
    const CString digest = CPubFuncFile::GetFileMD5Code(big.c_str());
    if (digest.GetLength() != 32) state.SkipWithError("no digest");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDigestBytes));
}

void BM_FileMD5_md5sum(benchmark::State &state) {
  run_program(state, {"md5sum", fixture().big.string()});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDigestBytes));
}

BENCHMARK(BM_FindInAll)->Name("Enum/FindInAll")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumFiles)->Name("Enum/EnumFiles")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFileAndFloderNum)->Name("Enum/GetFileAndFloderNum")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find)->Name("Enum/find")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileMD5_hostkit)->Name("FileMD5/hostkit")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileMD5_md5sum)->Name("FileMD5/md5sum")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
