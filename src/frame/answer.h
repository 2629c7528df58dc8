// answer.h - the one way a method answers: members added to the result
// object (or to an object or list inside it) in the caller's order. The
// store holds bytes and an answer must hold UTF-8, so every text goes in
// mended: a byte that is not part of valid UTF-8 (a name in a legacy
// encoding, a character cut by a read width) becomes U+FFFD instead of
// the whole member going missing.
#pragma once

#include <string_view>

#include <jansson.h>

#include "common/json_ptr.h"

namespace wg {

class AnswerObject;
class AnswerList;

// Adds members to an object it does not own.
class Answer {
public:
    explicit Answer(json_t *object) : object_(object) {}

    Answer &text(const char *key, std::string_view value);
    Answer &text_if_set(const char *key, std::string_view value);
    Answer &number(const char *key, long long value);
    // A stored number, read by its sign and leading digits.
    Answer &stored_number(const char *key, std::string_view stored);
    Answer &stored_number_if_set(const char *key, std::string_view stored);
    Answer &flag(const char *key, bool on);
    // A stored switch: true only for "1", any other text that is there false.
    Answer &switch_if_set(const char *key, std::string_view stored);
    Answer &object(const char *key, AnswerObject &&value);
    Answer &list(const char *key, AnswerList &&value);
    // The list stays the caller's too: several objects may show one list.
    Answer &shared_list(const char *key, const AnswerList &value);

private:
    void put(const char *key, json_t *value);

    json_t *object_;
};

// An object of its own, until it is put into an answer.
class AnswerObject : public Answer {
public:
    AnswerObject();
    json_t *release() { return owned_.release(); }

private:
    explicit AnswerObject(json_t *object);
    common::JsonPtr owned_;
};

class AnswerList {
public:
    AnswerList() : owned_(json_array()) {}
    AnswerList &add(AnswerObject &&value);
    AnswerList &add_text(std::string_view value);
    json_t *get() const { return owned_.get(); }
    json_t *release() { return owned_.release(); }

private:
    common::JsonPtr owned_;
};

} // namespace wg
