# Whether the box's programs are built hardened, as Debian builds programs that face a network: each mark
# below must be in what readelf says of every program.
#   cmake -DREADELF=readelf "-DPROGRAMS=bin/zelvnc;bin/vpputil" -P hardened.cmake
set(marks
  # pattern in readelf's output   what it shows
  "Type: +DYN"                    "a position-independent executable"
  "GNU_RELRO"                     "relocations read-only after start"
  "BIND_NOW"                      "relocations bound at start"
  "__stack_chk_fail"              "the stack protector"
  "__[a-z_]+_chk@"                "fortified string and memory functions"
)
set(faults "")
foreach(program ${PROGRAMS})
  execute_process(COMMAND ${READELF} --wide --file-header --program-headers --dynamic --dyn-syms ${program}
                  OUTPUT_VARIABLE elf RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND faults "\n${program}: readelf failed")
    continue()
  endif()
  set(rest ${marks})
  while(rest)
    list(POP_FRONT rest pattern meaning)
    if(NOT elf MATCHES "${pattern}")
      string(APPEND faults "\n${program}: built without ${meaning}")
    endif()
  endwhile()
endforeach()
if(faults)
  message(FATAL_ERROR "not hardened:${faults}")
endif()
