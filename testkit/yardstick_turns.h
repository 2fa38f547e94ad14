// A yardstick's rounds taken in turns with the rounds of a measurement that runs in other
// processes (both computers of the link): each measuring process asks for a turn before each round
// of its own; once every one of them has asked, the yardstick runs one round while they wait, then
// lets them go on. So the two figures a ratio compares come from the same minutes of a shared
// machine, one at a time, and neither from a quieter or a busier moment alone.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tdlink::bench {

class YardstickTurns {
 public:
  // Serves `parties` measuring processes started after this (they find it through the
  // environment); `round` runs on a thread of this object's once per turn.
  YardstickTurns(int parties, std::function<void()> round);
  // Stops serving: a party waiting for its turn goes on at once, and later ones ask nobody.
  ~YardstickTurns();
  YardstickTurns(const YardstickTurns&) = delete;
  YardstickTurns& operator=(const YardstickTurns&) = delete;

 private:
  void Serve();
  // Waits for every party's request; false once one of them has gone (or this stops).
  bool AllAsked(const std::vector<int>& parties);

  int partyCount_;
  std::function<void()> round_;
  std::string folder_;
  int listener_ = -1;
  std::mutex mutex_;
  std::vector<int> parties_;
  bool stopping_ = false;
  std::thread server_;
};

// In a measuring process: waits for the yardstick's round when the program that started this
// process serves turns; returns at once when it does not (or has stopped).
void TakeYardstickTurn();
// This process asks for no more turns; the yardstick then stops serving the other parties too.
void EndYardstickTurns();

}  // namespace tdlink::bench
