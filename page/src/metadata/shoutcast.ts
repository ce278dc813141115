// The Shoutcast status query: the JSON statistics, and the plain status line of /7.html when
// those fail.
import { firstCount, firstText } from '../remote-values';
import { answerJson, isSuccess, serverOrigin, USER_AGENT, type Fields, type SendRequest, type StreamStats } from './stream-stats';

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
      listeners: firstCount('0', a.listeners, a.currentlisteners),
      peak: firstText('0', a.peaklisteners),
      max: firstText('0', a.maxlisteners),
      bitrate: firstText('128', a.bitrate),
      serverurl: firstText(baseUrl, a.serverurl),
      servertitle: firstText('Radio Station', a.servertitle),
      songtitle: firstText('Unknown', a.songtitle, a.currentsong),
      artist: firstText('', a.artist),
      title: firstText('', a.title),
    };
  } catch (error) {
    console.error('Error fetching Shoutcast stats:', error);
  }
  try {
    const result = await sendRequest({
      url: `${serverOrigin(baseUrl, 8000)}/7.html`,
      headers: { 'User-Agent': USER_AGENT },
    });
    return readStatusLine(typeof result.text === 'string' ? result.text : '');
  } catch (error) {
    console.error('Error fetching 7.html:', error);
    return null;
  }
}

/**
 * The server's plain status line, "<body>" and seven comma-separated fields (listeners, status,
 * peak, max, unique, bit rate, song) up to "</body>", read from anywhere in the text; null when
 * the text holds none. The song is the rest of the line, never empty.
 */
export function readStatusLine(text: string): StreamStats | null {
  const m = /<body>(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),(.+)<\/body>/.exec(text);
  if (!m) return null;
  return { listeners: m[1], peak: m[3], max: m[4], bitrate: m[6], songtitle: m[7] };
}
