// The module's exported entry points live in their subsystems; this unit only
// gives the shared library a source of its own.
