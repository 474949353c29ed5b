// Lists the occurrences of patterns in a reference graph:
//
//   list_matches REFERENCE PATTERN [PATTERN...]
//
// For each pattern: its file name, one line per occurrence giving every
// pattern node's reference node in pattern node order ("0->5 1->7 2->2"),
// then the count. The reference is read once; every file is read with the
// same FileManager, so that a label text means the same label in all of them.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include <quarn/graph/file_manager.h>
#include <quarn/search/occurrences.h>

namespace {

// Prints each occurrence as the search finds it. The search lends its arrays
// in its own visiting order, so they are put in pattern node order first.
class PrintingListener : public quarn::MatchListener {
 public:
  explicit PrintingListener(int patternNodes) : imageOf_(patternNodes) {}

  void match(int count, int* patternNodes, int* referenceNodes) override {
    ++matchCount;  // only EmptyMatchListener is counted for
    for (int i = 0; i < count; ++i) imageOf_[patternNodes[i]] = referenceNodes[i];
    for (int node = 0; node < count; ++node) std::cout << (node > 0 ? " " : "") << node << "->" << imageOf_[node];
    std::cout << '\n';
  }

 private:
  std::vector<int> imageOf_;
};

// The graph in `fileName`, or null after saying why it cannot be opened.
// Throws quarn::GraphFileError for a malformed file.
std::unique_ptr<quarn::Graph> read(quarn::FileManager& files, const char* fileName) {
  errno = 0;
  std::unique_ptr<quarn::Graph> graph(files.readGraph(fileName, false));
  if (!graph) std::cerr << "list_matches: cannot open " << fileName << ": " << std::strerror(errno) << std::endl;
  return graph;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: list_matches REFERENCE PATTERN [PATTERN...]" << std::endl;
    return 2;
  }
  try {
    quarn::FileManager files;
    std::unique_ptr<quarn::Graph> reference = read(files, argv[1]);
    if (!reference) return 1;
    for (int i = 2; i < argc; ++i) {
      std::unique_ptr<quarn::Graph> pattern = read(files, argv[i]);
      if (!pattern) return 1;
      std::cout << argv[i] << '\n';
      PrintingListener listener(pattern->nodeCount);
      const std::int64_t count = quarn::countOccurrences(*reference, *pattern, listener);
      std::cout << "Number of matches: " << count << std::endl;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    std::cerr << "list_matches: out of memory" << std::endl;
  } catch (const std::exception& failure) {  // quarn::GraphFileError: "FILE:LINE: reason"
    std::cerr << "list_matches: " << failure.what() << std::endl;
  }
  return 1;
}
