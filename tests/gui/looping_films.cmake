# The looping films' test site, in <build>/looping_films: the pages of tests/gui/looping_films and
# three films made with ffmpeg. long.mp4 lasts longer than its download into the player's queues
# takes (WebKit's seek for the loop then waits on the download); six.mp4 downloads in less than its
# length; short.mp4 turns every 2.5 s.
set(LOOPING_OUT ${CMAKE_BINARY_DIR}/looping_films)
set(LOOPING_OUTPUTS)
foreach(f film.html next.html)
  add_custom_command(OUTPUT ${LOOPING_OUT}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/looping_films/${f} ${LOOPING_OUT}/${f}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/looping_films/${f} VERBATIM)
  list(APPEND LOOPING_OUTPUTS ${LOOPING_OUT}/${f})
endforeach()
set(LOOPING_FILMS "long 480x270 90 200k" "six 480x270 6 1500k" "short 320x180 2.5 400k")
foreach(film ${LOOPING_FILMS})
  separate_arguments(parts UNIX_COMMAND "${film}")
  list(GET parts 0 name)
  list(GET parts 1 size)
  list(GET parts 2 seconds)
  list(GET parts 3 rate)
  add_custom_command(OUTPUT ${LOOPING_OUT}/${name}.mp4
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LOOPING_OUT}
    COMMAND ${FFMPEG} -loglevel error -y -f lavfi -i testsrc2=size=${size}:rate=25:duration=${seconds}
            -f lavfi -i sine=frequency=440:duration=${seconds}
            -c:v libx264 -preset veryfast -pix_fmt yuv420p -profile:v main -maxrate ${rate} -bufsize ${rate}
            -c:a aac -b:a 96k -movflags +faststart -shortest ${LOOPING_OUT}/${name}.mp4
    VERBATIM)
  list(APPEND LOOPING_OUTPUTS ${LOOPING_OUT}/${name}.mp4)
endforeach()
add_custom_target(looping_films_site ALL DEPENDS ${LOOPING_OUTPUTS})
