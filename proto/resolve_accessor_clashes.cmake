# Run after protoc: a list or map field `x` gets the C++ accessor `x_size()`,
# which clashes with the accessors of a scalar field named `x_size` in the same
# message (protoc 3.21 does not resolve this). The schema keeps its names; in
# C++ only the list's count accessor is renamed to `x_count()`, so the scalar
# keeps its natural accessors. Wire form, descriptors and JSON are untouched.
#
#   cmake -DGEN_DIR=<dir with generated code> -P resolve_accessor_clashes.cmake

file(GLOB_RECURSE headers "${GEN_DIR}/*.pb.h")
foreach(header IN LISTS headers)
  file(READ "${header}" h)
  string(REGEX MATCHALL "  void set_[a-z0-9_]+_size\\(" setters "${h}")
  if(NOT setters)
    continue()
  endif()
  string(REGEX REPLACE "\\.pb\\.h$" ".pb.cc" source "${header}")
  file(READ "${source}" c)
  set(changed FALSE)
  foreach(setter IN LISTS setters)
    string(REGEX REPLACE "^  void set_([a-z0-9_]+)_size\\($" "\\1" base "${setter}")
    string(FIND "${h}" "\n  int ${base}_size() const;" list_accessor)
    if(list_accessor EQUAL -1)
      continue()
    endif()
    set(changed TRUE)
    # Declarations and definitions of the list's count; the scalar's getter
    # returns int32_t etc. and its definition carries an insertion-point line.
    string(REPLACE "\n  int ${base}_size() const;" "\n  int ${base}_count() const;" h "${h}")
    string(REPLACE "\n  int _internal_${base}_size() const;"
           "\n  int _internal_${base}_count() const;" h "${h}")
    string(REPLACE "::_internal_${base}_size() const {\n  return _impl_.${base}_.size();"
           "::_internal_${base}_count() const {\n  return _impl_.${base}_.size();" h "${h}")
    string(REPLACE "::${base}_size() const {\n  return _internal_${base}_size();"
           "::${base}_count() const {\n  return _internal_${base}_count();" h "${h}")
    # Uses of the count in encoding and sizing.
    foreach(use IN ITEMS "FromIntSize(this->_internal_${base}_size())"
                        "static_cast<unsigned>(this->_internal_${base}_size())"
                        "1UL * this->_internal_${base}_size()"
                        "1 * this->_internal_${base}_size()")
      string(REPLACE "_internal_${base}_size()" "_internal_${base}_count()" renamed "${use}")
      string(REPLACE "${use}" "${renamed}" c "${c}")
    endforeach()
  endforeach()
  if(changed)
    file(WRITE "${header}" "${h}")
    file(WRITE "${source}" "${c}")
  endif()
endforeach()
