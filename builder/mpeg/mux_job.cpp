/*
 * Turns a file description into the stream list that both multiplexer runs read. build_mux_job
 * walks either the file's one multiplex or its channels and hands each stream to add_mpeg_stream
 * or add_channel_source, which fill a MuxStream and pass it through prepare_stream before
 * appending it. The audio and video checks therefore run while the job is being built, in stream
 * order, and share the namer's counter. A failed check does not stop the building: its result
 * stays in the stream.
 */
#include "mpeg/mux_job.h"

#include "mpeg/audio_check.h"
#include "mpeg/video_check.h"

namespace kwb {
namespace {

// "the <kind> check of <name> stopped at byte <at>: <why>" (without what is not known).
std::string check_failure(const char* kind, const std::string& name, const std::string& why,
                          std::int64_t at) {
  std::string text = std::string("the ") + kind + " check of " + name;
  // A negative offset means the position is not known; 0 is a real position and is printed.
  if (at >= 0) text += " stopped at byte " + std::to_string(at);
  if (!why.empty()) text += ": " + why;
  return text;
}

// Fills the type-dependent fields of `s` and runs its check.
void prepare_stream(const MuxPrepare& env, MuxStream& s, bool form2, bool realtime,
                    bool mpegFlush) {
  // The cast drops any fraction of the rate for the check; s.bitRate keeps it.
  const long scriptRate = static_cast<long>(s.bitRate);
  switch (s.type) {
    case kMuxAudio: {
      // Audio and video are marked real-time and Form 2 whatever the script says; form2 and
      // realtime are read only in the data case.
      s.subheader.submode = static_cast<std::uint8_t>(s.subheader.submode | kSubmodeRealtime | kSubmodeForm2 | kSubmodeAudio);
      s.subheader.coding = static_cast<std::uint8_t>(s.subheader.coding | 0x7F);
      // The OR equals an addition only while the number stays below 0x20: 3 gives 0xC3, but 0x20
      // gives 0xE0, which lies in the video range.
      s.streamId = static_cast<std::uint8_t>(s.number | 0xC0);
      AudioCheckInfo info;
      s.checked = check_mpeg_audio_stream(*env.con, *env.store, *env.namer, s.name, scriptRate,
                                          s.stampName, &info) == 1;
      if (!s.checked) s.checkFailure = check_failure("audio", s.name, info.failure, info.failedAt);
      break;
    }
    case kMuxVideo: {
      s.subheader.submode = static_cast<std::uint8_t>(s.subheader.submode | kSubmodeRealtime | kSubmodeForm2 | kSubmodeVideo);
      s.subheader.coding = static_cast<std::uint8_t>(s.subheader.coding | 0x0F);
      s.streamId = static_cast<std::uint8_t>(s.number | 0xE0);
      s.zeroTail = true;
      s.flush = mpegFlush;
      VideoCheckInfo info;
      s.checked = check_mpeg_video_stream(*env.con, *env.store, *env.namer, s.name, scriptRate,
                                          s.stampName, &info) == 1;
      if (!s.checked) s.checkFailure = check_failure("video", s.name, info.failure, info.failedAt);
      // These results are copied even when the check failed, so they mean something only together
      // with s.checked.
      s.addEndCode = info.endCodeAdded;
      s.videoBitRate = info.bitRate;
      s.vbvBufferSize = info.vbvBufferSize;
      // Negative values become 0, while 0xFFFF passes unchanged and keeps its meaning of no delay
      // given.
      s.firstVbvDelay = info.firstVbvDelay < 0 ? 0 : info.firstVbvDelay;
      break;
    }
    // Data and unsupported types both land here; no check runs, so checked keeps its default of
    // true.
    default:
      // A data stream has no stamp file, but its number is taken all the same, so that
      // the names follow the streams' places in the run.
      ++env.namer->counter;
      // A channel source arrives with its type bit already chosen, and a Video or Audio bit must
      // survive. A data stream of a multiplex arrives with submode 0 and becomes Data here.
      if ((s.subheader.submode & (kSubmodeVideo | kSubmodeAudio)) == 0) {
        s.subheader.submode = static_cast<std::uint8_t>(s.subheader.submode | kSubmodeData);
      }
      if (form2) s.subheader.submode = static_cast<std::uint8_t>(s.subheader.submode | kSubmodeForm2);
      if (realtime) {
        s.subheader.submode = static_cast<std::uint8_t>(s.subheader.submode | kSubmodeRealtime);
      }
      s.flush = s.flush || mpegFlush;
      break;
  }
}

MuxStreamType type_of(StreamType t) {
  switch (t) {
    case kStreamAudio: return kMuxAudio;
    case kStreamVideo: return kMuxVideo;
    case kStreamData: return kMuxData;
  }
  return kMuxUnsupported;
}

}  // namespace

void add_mpeg_stream(const MuxPrepare& env, MuxJob& job, const MpegStream& stream,
                     bool realtime, std::uint8_t fileNo, std::uint8_t channel) {
  MuxStream s;
  s.name = stream.name;
  s.type = type_of(stream.streamType);
  s.bitRate = stream.bitRate;
  s.number = stream.bitRateArgument;
  s.subheader.fileNumber = fileNo;
  s.subheader.channelNumber = channel;
  // The name, type, rate, number and subheader must be set before this call, which reads them all
  // or adds bits to them.
  prepare_stream(env, s, stream.dataType == kForm2, realtime, stream.mpegFlush != 0);
  job.streams.push_back(std::move(s));
}

void add_channel_source(const MuxPrepare& env, MuxJob& job, const FileSource& source,
                        std::uint8_t fileNo, std::uint8_t channel) {
  MuxStream s;
  s.name = source.name;
  s.type = kMuxData;
  const FileSourceExtras& x = source.extras();
  s.bitRate = x.bitRate;
  s.number = x.bitRateArgument;
  s.subheader.fileNumber = fileNo;
  s.subheader.channelNumber = channel;
  s.subheader.coding = source.codingInformation;
  // Video for VIDEO and MPEG_VIDEO, Data for DATA, Audio for every other type.
  s.subheader.submode = xa_sector_type_bit(source.sourceType);
  // This must come before prepare_stream, which would mark a submode of 0 as Data instead of
  // Audio.
  if (s.subheader.submode == 0) s.subheader.submode = kSubmodeAudio;
  // The stream's type is kMuxData even for MPEG video, so the video case that sets the zero tail
  // is not reached, and no check runs.
  if (source.sourceType == kSourceMpegVideo) s.zeroTail = true;
  prepare_stream(env, s, source.dataType == kForm2, source.realtime != 0,
                 source.sourceType == kSourceMpegVideo && source.mpegFlush != 0);
  job.streams.push_back(std::move(s));
}

// Streams and lostSources are added to what the job already holds, so it should start empty.
void build_mux_job(const MuxPrepare& env, const File& file, MuxJob& job) {
  const FileExtras& x = file.extras();
  job.sectorRate = x.sectorRate;
  const auto fileNo = static_cast<std::uint8_t>(file.fileNo);
  if (x.multiplex) {
    job.outputName = x.multiplex->name;
    job.packsOnly = x.multiplex->packsOnly != 0;
    job.schedule = x.multiplex->schedule;
    job.videoCd = x.multiplex->videoCd != 0;
    job.fileNumber = fileNo;
    for (const auto& stream : x.multiplex->streams) {
      // A Video CD keeps its audio and video in channel 1.
      const bool av = stream->streamType != kStreamData;
      add_mpeg_stream(env, job, *stream, x.multiplex->realtime != 0, fileNo,
                      job.videoCd && av ? 1 : 0);
    }
    return;
  }
  for (const auto& channel : x.channels) {
    if (channel->multiplex) {
      // One channel asking for BUFFER switches the whole job, and a later channel with another
      // schedule does not switch it back.
      if (channel->multiplex->schedule == kScheduleBuffer) job.schedule = kScheduleBuffer;
      for (const auto& stream : channel->multiplex->streams) {
        add_mpeg_stream(env, job, *stream, channel->multiplex->realtime != 0, fileNo,
                        channel->number);
      }
      // Plain sources of a channel that has a multiplex are not looked at, nor counted as lost.
      continue;
    }
    for (std::size_t i = 0; i < channel->sources.size(); ++i) {
      if (i == 0) {
        add_channel_source(env, job, *channel->sources[0], fileNo, channel->number);
      } else {
        print_text(*env.con, "[Mux ERROR] Channel %d: source %s is not multiplexed.\n",
                   channel->number, channel->sources[i]->name.c_str());
        // A channel with three sources gives one stream and raises the count by 2.
        ++job.lostSources;
      }
    }
  }
}

void remove_stamp_files(StreamStore& store, MuxJob& job) {
  for (MuxStream& s : job.streams) {
    if (!s.stampName.empty()) {
      store.remove(s.stampName);
      // With the name cleared, a second call skips this stream.
      s.stampName.clear();
    }
  }
}

}  // namespace kwb
