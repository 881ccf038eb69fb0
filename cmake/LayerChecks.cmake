# Link checks of the engine's layers. Each check links the objects of one layer into a shared object
# that must resolve every symbol from the libraries that layer links (-Wl,--no-undefined), so that a
# lib/ file that includes and calls a family, or a verify/ file that calls the families, fails the
# build here. The objects are not installed; they cost one link each.
function(dotra_layer_check layer)
  add_library(${layer}_layer_check SHARED $<TARGET_OBJECTS:${layer}>)
  target_link_libraries(${layer}_layer_check PRIVATE ${layer})
  target_link_options(${layer}_layer_check PRIVATE -Wl,--no-undefined)
endfunction()
dotra_layer_check(dotra_core)
dotra_layer_check(dotra_templates)
dotra_layer_check(dotra_families)
dotra_layer_check(dotra_verify)
dotra_layer_check(dotra_ledger)
