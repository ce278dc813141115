// The Centova Cast status query: the account's streaminfo.get, and the JSON-RPC getStatus call
// when that fails. Needs the station's account name.
import { fieldsOf, firstCount, firstText } from '../remote-values';
import { answerJson, isSuccess, serverOrigin, USER_AGENT, type Fields, type SendRequest, type StreamStats } from './stream-stats';

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function fetchCentovaCastStats(
  sendRequest: SendRequest,
  baseUrl: string,
  username: string | null | undefined,
): Promise<StreamStats | null> {
  console.log('fetchCentovaCastStats called:', { baseUrl, username });
  if (!username) {
    console.warn('Centova Cast API zahteva username');
    return null;
  }
  try {
    const url = new URL(baseUrl);
    let scheme = url.protocol;
    if (scheme === 'https:' && url.port === '2199') {
      scheme = 'http:';
      console.log('Prebacujem na HTTP za port 2199');
    }
    const origin = serverOrigin(baseUrl, 2199, scheme);
    const streaminfoUrl = `${origin}/rpc/${encodeURIComponent(username)}/streaminfo.get`;
    const rpcUrl = `${origin}/rpc`;
    console.log('Centova Cast endpoint URL-ovi:', { streaminfoUrl, rpcUrl });

    let answer: Fields;
    try {
      const result = await sendRequest({
        url: streaminfoUrl,
        headers: { 'User-Agent': USER_AGENT, Accept: 'application/json' },
      });
      if (!isSuccess(result.status)) throw new Error(`GET failed: ${result.status}`);
      answer = answerJson(result) as Fields;
      if (!answer.type && (answer.title || answer.track)) answer = { type: 'result', data: [answer] };
    } catch (error) {
      console.log('GET streaminfo.get neuspešan, pokušavam POST JSON-RPC:', errorMessage(error));
      const result = await sendRequest({
        url: rpcUrl,
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'User-Agent': USER_AGENT, Accept: 'application/json' },
        body: JSON.stringify({ method: 'getStatus', params: { username: String(username) }, id: 1 }),
      });
      if (!isSuccess(result.status)) {
        throw new Error(`Failed to fetch Centova Cast stats: ${result.status} - ${result.text}`);
      }
      answer = answerJson(result) as Fields;
    }

    console.log('Centova Cast raw response:', answer);
    if (answer.type === 'result' && Array.isArray(answer.data) && answer.data.length > 0) {
      const station = fieldsOf(answer.data[0]);
      const track = fieldsOf(station.track);
      console.log('Centova Cast parsed stationData:', station);
      console.log('Centova Cast parsed track:', track);
      const stats: StreamStats = {
        listeners: String(firstCount('0', station.listeners)),
        peak: firstText('0', station.maxlisteners),
        bitrate: firstText('128 Kbps', station.bitrate),
        servertitle: firstText('Radio Station', station.title),
        songtitle: firstText('Unknown', station.song, track.title),
        artist: firstText('', track.artist),
        title: firstText('', track.title, station.song),
        album: firstText('', track.album),
        cover: firstText('', track.imageurl),
        rawmeta: firstText('', station.rawmeta),
        serverurl: firstText(baseUrl, station.tuneinurl),
      };
      console.log('Centova Cast final result:', stats);
      return stats;
    }
    console.warn('Centova Cast response format nije očekivani format:', answer);
    return null;
  } catch (error) {
    console.error('Error fetching Centova Cast stats:', error);
    return null;
  }
}
