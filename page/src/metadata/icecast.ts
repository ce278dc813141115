// The Icecast status query: /status-json.xsl, read from the first mount.
import { fieldsOf, firstCount, firstText } from '../remote-values';
import { answerJson, isSuccess, serverOrigin, USER_AGENT, type Fields, type SendRequest, type StreamStats } from './stream-stats';

export async function fetchIcecastStats(sendRequest: SendRequest, baseUrl: string): Promise<StreamStats | null> {
  try {
    const result = await sendRequest({
      url: `${serverOrigin(baseUrl, 8000)}/status-json.xsl`,
      headers: { 'User-Agent': USER_AGENT, Accept: 'application/json' },
    });
    if (!isSuccess(result.status)) throw new Error('Failed to fetch stats');
    const answer = answerJson(result) as Fields;
    const source = fieldsOf(answer.icestats).source;
    const s = fieldsOf(Array.isArray(source) && source.length > 0 ? source[0] : source);
    return {
      listeners: firstCount('0', s.listeners),
      peak: firstText('0', s.listener_peak),
      bitrate: firstText('128', s.bitrate),
      servertitle: firstText('Radio Station', s.server_name, s.servertitle),
      // Icecast names a mount's current song in `title`; `yp_currently_playing` exists only for
      // mounts listed in a public directory. The description is a last resort, not the song.
      songtitle: firstText('Unknown', s.yp_currently_playing, s.title, s.server_description),
      artist: '',
      title: firstText('', s.title, s.yp_currently_playing),
      serverurl: firstText(baseUrl, s.server_url),
    };
  } catch (error) {
    console.error('Error fetching Icecast stats:', error);
    return null;
  }
}
