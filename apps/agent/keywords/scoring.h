#pragma once
// How well a clause's keywords name a candidate: one point for every keyword (each occurrence
// counted) found inside at least one of the candidate's lower-cased texts. The candidates that
// reach the best score above zero are kept in the order they were weighed.
#include <span>
#include <string>
#include <vector>

namespace pelto::agent::keywords {

size_t score(std::span<const std::string> keywords, std::span<const std::string> lowered_texts);

template <class Candidate>
struct Best {
  size_t score = 0;
  std::vector<const Candidate*> tied;

  void weigh(const Candidate& candidate, size_t candidate_score) {
    if (candidate_score == 0 || candidate_score < score) return;
    if (candidate_score > score) {
      score = candidate_score;
      tied.clear();
    }
    tied.push_back(&candidate);
  }
};

}  // namespace pelto::agent::keywords
