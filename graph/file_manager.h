#ifndef QUARN_GRAPH_FILE_MANAGER_H
#define QUARN_GRAPH_FILE_MANAGER_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "graph.h"

namespace quarn {

/// Thrown when a graph file does not follow the format. Carries the file
/// name, the 1-based line at fault and a short reason.
class GraphFileError : public std::runtime_error {
 public:
  GraphFileError(std::string fileName, int line, std::string reason);

  const std::string& fileName() const { return fileName_; }
  int line() const { return line_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string fileName_;
  int line_;
  std::string reason_;
};

/// Owns the label dictionaries shared by every graph it reads, so that a
/// label text used in two files gets one id in both graphs.
class FileManager {
 public:
  /// Node label text -> node label id: 0, 1, 2, ... in order of first use.
  std::unordered_map<std::string, int> nodeLabelIds;
  /// Edge label text -> edge label id.
  std::unordered_map<std::string, int> edgeLabelIds;
  /// Added to the size of edgeLabelIds to form the id of a new edge label.
  int edgeLabelBase = 0;

  /// Reads the graph file `fileName`. Returns a new Graph owned by the
  /// caller, or null when the file cannot be opened (errno then tells why,
  /// and the dictionaries are untouched). Throws GraphFileError for a file
  /// that breaks the format; the dictionaries are then left as they were.
  Graph* readGraph(std::string fileName, bool directed);

  /// Reads a graph from text already in memory; `fileName` names it in
  /// error messages. Same results and errors as readGraph.
  Graph* readGraphText(std::string_view text, const std::string& fileName, bool directed);

 private:
  int internNodeLabel(std::string_view text);
  int internEdgeLabel(std::string_view text);
  void refreshEdgeLabelBase();

  friend class GraphTextReader;
};

}  // namespace quarn

#endif
