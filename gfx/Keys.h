// Key codes and their names: the vocabulary of binds, plus the translation of
// GLUT's special-key and mouse-button numbers into key codes.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

// Key codes run from 0 to keyCount - 1; 0 stands for "no key".
constexpr int keyCount = 323;

// The 323 names by code; a code without a name holds the empty string.
const std::array<std::string, keyCount>& keyNames();

// The name of a code, as the entry of the lowest code carrying the same name
// (so every code of one name yields the same object). Unnamed codes and codes
// outside 0..322 yield the empty entry of code 0.
const std::string& keyName(int code);

// The lowest code carrying `name`; 0 for the empty name or an unknown one.
int keyCode(const std::string& name);

// Inserts every non-empty key name into `names`.
void addKeyNames(std::set<std::string>& names);

// True when the key event opens or closes the console: a key named "tilde",
// the character byte 167, or '^' when bit 0 of `flags` is clear.
bool isConsoleKey(int code, int ch, int flags);

// GLUT number -> key code; unlisted numbers give 0.
const std::array<uint8_t, 256>& glutSpecialKeyTable();
const std::array<uint8_t, 256>& glutMouseButtonTable();
int glutSpecialKeyCode(int glutKey);
int glutMouseButtonCode(int glutButton);
