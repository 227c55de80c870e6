#pragma once
// Clearing of key material, paths and plain bytes before their memory is
// released; unlike memset it is never optimised away.
#include <cstddef>
#include <string>

void wipeMemory(void* data, std::size_t size);

// Clears the characters of s and releases its storage.
void wipeString(std::string& s);

// Clears the zero-terminated text of a block from malloc, frees the block
// and leaves text null. A null text is left alone.
void freeWiped(char*& text);

// Clears at least bytes bytes of the stack below the caller, where a cipher
// routine that has just returned left its key schedule or block state.
void burnStack(int bytes);
