// The blocks of a store that have room, newest first, and its emptied blocks kept (private).
#pragma once

#include <cstddef>

/// An intrusive doubly linked list of blocks: `Block` has the members `prevOpen`, `nextOpen`
/// (Block pointers, null) and `open` (false while it is not listed). O(1) insertion at the
/// front and removal.
template <class Block>
struct QOBOpenList {
  Block* first = nullptr;

  void Push(Block* b) {
    b->prevOpen = nullptr;
    b->nextOpen = first;
    if (first != nullptr) first->prevOpen = b;
    first = b;
    b->open = true;
  }
  void Remove(Block* b) {
    if (b->prevOpen != nullptr) {
      b->prevOpen->nextOpen = b->nextOpen;
    } else {
      first = b->nextOpen;
    }
    if (b->nextOpen != nullptr) b->nextOpen->prevOpen = b->prevOpen;
    b->prevOpen = b->nextOpen = nullptr;
    b->open = false;
  }
};

/// The emptied blocks a store keeps, the last emptied first, linked through the same members as
/// QOBOpenList (a kept block is in no open list). O(1) insertion at the front and removal; the
/// back is the one emptied longest ago.
template <class Block>
struct QOBKeptList {
  Block* first = nullptr;
  Block* last = nullptr;
  std::size_t count = 0;

  void PushFront(Block* b) {
    b->prevOpen = nullptr;
    b->nextOpen = first;
    (first != nullptr ? first->prevOpen : last) = b;
    first = b;
    ++count;
  }
  /// Takes `b`, a kept block, out of the list and returns it.
  Block* Take(Block* b) {
    (b->prevOpen != nullptr ? b->prevOpen->nextOpen : first) = b->nextOpen;
    (b->nextOpen != nullptr ? b->nextOpen->prevOpen : last) = b->prevOpen;
    b->prevOpen = b->nextOpen = nullptr;
    --count;
    return b;
  }
};
