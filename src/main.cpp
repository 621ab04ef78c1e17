/*
 * Runs the application and exits with status 0 whenever run() returns.
 */
#include "app/run.h"

int main() { ornaway::app::run(); }
