// Counts a triangle and a path of three nodes in a triangle through the
// installed library: 1 and 3.
#include <iostream>
#include <memory>

#include <quarn/graph/file_manager.h>
#include <quarn/search/occurrences.h>

int main() {
  const char* triangle = "triangle\n3\nA\nA\nA\n3\n0 1\n1 2\n2 0\n";
  const char* path = "path\n3\nA\nA\nA\n2\n0 1\n1 2\n";
  quarn::FileManager files;
  std::unique_ptr<quarn::Graph> reference(files.readGraphText(triangle, "triangle", false));
  for (const char* pattern : {triangle, path}) {
    std::unique_ptr<quarn::Graph> graph(files.readGraphText(pattern, "pattern", false));
    quarn::EmptyMatchListener listener;
    std::cout << quarn::countOccurrences(*reference, *graph, listener) << "\n";
  }
  return 0;
}
