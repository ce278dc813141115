// The Shoutcast status query: the JSON statistics, and the plain status line of /7.html when
// those fail.
import { answerJson, firstOf, isSuccess, serverOrigin, USER_AGENT, type Fields, type SendRequest, type StreamStats } from './stream-stats';

export async function fetchShoutcastStats(sendRequest: SendRequest, baseUrl: string): Promise<StreamStats | null> {
  let origin: string;
  try {
    origin = serverOrigin(baseUrl, 8000);
    const result = await sendRequest({
      url: `${origin}/stats?json=1`,
      headers: { 'User-Agent': USER_AGENT, Accept: 'application/json' },
    });
    if (!isSuccess(result.status)) throw new Error('Failed to fetch stats');
    const a = answerJson(result) as Fields;
    return {
      listeners: firstOf('0', a.listeners, a.currentlisteners),
      peak: firstOf('0', a.peaklisteners),
      max: firstOf('0', a.maxlisteners),
      bitrate: firstOf('128', a.bitrate),
      serverurl: firstOf(baseUrl, a.serverurl),
      servertitle: firstOf('Radio Station', a.servertitle),
      songtitle: firstOf('Unknown', a.songtitle, a.currentsong),
      artist: firstOf('', a.artist),
      title: firstOf('', a.title),
    };
  } catch (error) {
    console.error('Error fetching Shoutcast stats:', error);
  }
  // The server's plain status line: listeners, status, peak, max, unique, bit rate, song.
  try {
    const result = await sendRequest({
      url: `${serverOrigin(baseUrl, 8000)}/7.html`,
      headers: { 'User-Agent': USER_AGENT },
    });
    const m = /<body>(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),(.+)<\/body>/.exec(String(result.text ?? ''));
    if (!m) return null;
    return { listeners: m[1], peak: m[3], max: m[4], bitrate: m[6], songtitle: m[7] };
  } catch (error) {
    console.error('Error fetching 7.html:', error);
    return null;
  }
}
