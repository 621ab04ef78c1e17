#pragma once

namespace ornaway::pack_server {

/// `ornaway-pack-server export FOLDER OUT --public-url URL`: `arguments` are those after
/// "export". Returns the exit status: 0 when written, 1 when the catalogue cannot be read or the
/// tree cannot be written, 2 for a usage error.
int run_export(int argument_count, char** arguments);

}  // namespace ornaway::pack_server
