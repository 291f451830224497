// The script builders of the sequence, stored-program and aggregate kinds:
// the object's DDL read without building a window.
#pragma once

// Registers the builders of the codes 58, 51, 52, 53, 55 and 128.
void RegisterDefinitionScripts();
