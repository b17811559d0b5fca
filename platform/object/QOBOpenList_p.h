// The blocks of a store that have room, newest first (private).
#pragma once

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
