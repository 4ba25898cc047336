// SPDX-License-Identifier: MIT
// Emscripten's getenv() sees only the variables in its ENV object; node's environment is copied
// in before main(), so that QUELVANE_SIMD and the tests' variables reach the program.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
