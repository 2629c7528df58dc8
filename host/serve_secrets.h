// serve_secrets.h - stored provider passwords stay on the router: the
// page never shows them, so answers to it go without them, and a refill
// (a sign-in again with the stored username and an empty password) gets
// the stored password filled in on its way to the module.
#pragma once

#include <jansson.h>

namespace host {

// Removes every "password" member, at any depth, from an answer.
void drop_stored_passwords(json_t *answer);

// True when get_third_config's arguments ask for a refill: a number
// group_id, a text username and an empty text password.
bool is_refill(json_t *arguments);

// Puts the stored password of the group the arguments name into them,
// when get_all_config_list's answer shows that group with the same
// username and a password that is not empty.
void fill_stored_password(json_t *arguments, json_t *all_config_list);

} // namespace host
