#pragma once

#include <string>

// `text` with the secrets some people keep in a remote's address masked as "***", in every
// address it holds (git's messages quote them): the password or token before "@"
// (https://me:TOKEN@host/..., https://TOKEN@host/...) and every value of the query string
// (...?access_token=TOKEN), so a report or an error can be shown or pasted safely.
std::string withoutSecrets(std::string text);
