// The login dialogue: a login and then its password, three attempts each.
#pragma once

#include "config.h"

namespace kvar::custovar {

inline constexpr int MaxAttempts = 3;

// Returns only after a login of the table and that entry's password were typed; after the
// third failure of either question the break is raised and the gate halts.
void LoginDialogue(const LoginTable& table);

// Wipes the answer being typed or compared.
void WipeAnswer();

}  // namespace kvar::custovar
