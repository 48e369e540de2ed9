# The web players' test site, in <build>/players: the pages of tests/gui/players, the players from
# third_party/node_modules (as scripts/install-deps put them there) under lib/, and one short film
# made with ffmpeg, as MP4, HLS (MPEG-TS segments), FLV and DASH (fragmented MP4).
find_program(FFMPEG ffmpeg REQUIRED)
set(PLAYERS_OUT ${CMAKE_BINARY_DIR}/players)
set(PLAYERS_LIB ${CMAKE_SOURCE_DIR}/third_party/node_modules)
foreach(player dplayer video.js plyr xgplayer xgplayer-hls artplayer mpegts.js dashjs shaka-player)
  if(NOT EXISTS ${PLAYERS_LIB}/${player}/package.json)
    message(FATAL_ERROR "${player} is missing from ${PLAYERS_LIB}: run scripts/install-deps")
  endif()
endforeach()

file(GLOB PLAYER_PAGES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/players
     ${CMAKE_CURRENT_SOURCE_DIR}/players/*)
set(PLAYERS_OUTPUTS)
foreach(f ${PLAYER_PAGES})
  add_custom_command(OUTPUT ${PLAYERS_OUT}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/players/${f} ${PLAYERS_OUT}/${f}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/players/${f} VERBATIM)
  list(APPEND PLAYERS_OUTPUTS ${PLAYERS_OUT}/${f})
endforeach()
add_custom_command(OUTPUT ${PLAYERS_OUT}/lib
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PLAYERS_OUT}
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${PLAYERS_LIB} ${PLAYERS_OUT}/lib
  VERBATIM)
list(APPEND PLAYERS_OUTPUTS ${PLAYERS_OUT}/lib)

# Thirty seconds, long enough to be looked at in full screen, small and quick to make; a key frame
# every two seconds for the segments.
set(MEDIA ${PLAYERS_OUT}/media)
set(FILM_FILES ${MEDIA}/film.mp4 ${MEDIA}/film.flv ${MEDIA}/hls/index.m3u8 ${MEDIA}/dash/manifest.mpd)
add_custom_command(OUTPUT ${FILM_FILES}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${MEDIA}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MEDIA}/hls ${MEDIA}/dash
  COMMAND ${FFMPEG} -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=30
          -f lavfi -i sine=frequency=440:duration=30
          -c:v libx264 -preset veryfast -pix_fmt yuv420p -profile:v main -g 50 -keyint_min 50 -sc_threshold 0
          -c:a aac -b:a 64k -shortest -movflags +faststart ${MEDIA}/film.mp4
  COMMAND ${FFMPEG} -loglevel error -y -i ${MEDIA}/film.mp4 -c copy -f flv ${MEDIA}/film.flv
  COMMAND ${FFMPEG} -loglevel error -y -i ${MEDIA}/film.mp4 -c copy -f hls -hls_time 2 -hls_playlist_type vod
          -hls_segment_filename ${MEDIA}/hls/seg%d.ts ${MEDIA}/hls/index.m3u8
  COMMAND ${FFMPEG} -loglevel error -y -i ${MEDIA}/film.mp4 -c copy -f dash -seg_duration 2 -use_template 1
          -use_timeline 0 -init_seg_name init-$RepresentationID$.m4s
          -media_seg_name seg-$RepresentationID$-$Number$.m4s ${MEDIA}/dash/manifest.mpd
  VERBATIM)
list(APPEND PLAYERS_OUTPUTS ${FILM_FILES})

add_custom_target(player_site ALL DEPENDS ${PLAYERS_OUTPUTS})
