// What the demo plays: four stations, one per kind of stream server the player reads (two Icecast
// servers, the Shoutcast and the Centova Cast fakes), each with its own generated music and a
// song list in Serbian (Latin and Cyrillic) and Croatian, plus the directory's banners.
//
// `kind` picks the server; `music` is handed to makeLoopMp3; `entry` becomes the station's
// directory entry once the server's address is known ("{base}" is the service's own address).
// Icecast servers send each song's title in the stream as well; `statusAddress: false` leaves
// the station without a status address, so the player has only the stream's titles to show.

export const SONG_SECONDS = 30;

export const STATIONS = [
  {
    kind: 'icecast',
    music: { root: 57, tempo: 92, progression: [[0, 4, 7, 11], [5, 9, 12, 16], [2, 5, 9, 12], [7, 11, 14, 17]], timbre: 'soft' },
    songs: [
      'Mladen Ćirić - Šetnja po Kalemegdanu',
      'Jelena Đurić - Žuto lišće',
      'Бранко Мирковић - Тиха ноћ над Дунавом',
      'Nebo i Zvezde - Čežnja',
      'Ljubica Šević - Leto na Adi',
    ],
    entry: {
      name: 'Talas FM',
      genre: 'POP',
      country: 'Srbija',
      quality: '128k MP3',
      accent: 'rgba(59, 130, 246, 0.4)',
      featured: true,
      logoUrl: '{base}/static/logo-talas.svg',
      description: 'Najbolji domaći pop',
    },
  },
  {
    kind: 'icecast',
    statusAddress: false,
    music: { root: 50, tempo: 76, progression: [[0, 3, 7, 10], [5, 8, 12, 15], [-2, 2, 5, 9], [3, 7, 10, 14]], timbre: 'bell' },
    songs: [
      'Dušan Kovač Trio - Ponoćni tramvaj',
      'Ana Žigić - Kiša nad Sarajevom',
      'Ђорђе Станић - Јесење лишће',
      'Kvartet Mostar - Stari most u sumrak',
    ],
    entry: {
      name: 'Noćni Ekspres',
      genre: 'JAZZ',
      country: 'Bosna i Hercegovina',
      quality: '128k MP3',
      accent: 'rgba(99, 102, 241, 0.4)',
      logoImage: '{base}/static/logo-ekspres.svg',
      description: 'Džez do zore',
    },
  },
  {
    kind: 'shoutcast',
    music: { root: 52, tempo: 128, progression: [[0, 7, 12], [-2, 5, 10], [-4, 3, 8], [-2, 5, 10]], timbre: 'pluck' },
    songs: [
      'Gvozdeni Puž - Brže od vetra',
      'Раднички Блуз - Ноћна смена',
      'Čelik i Staklo - Đavolja varoš',
      'Zoran Ćosić - Šumadijski rok',
    ],
    entry: {
      name: 'Radio Dunav Rok',
      genre: 'ROCK',
      country: 'Srbija',
      quality: '128k MP3',
      accent: 'rgba(236, 72, 153, 0.4)',
      logoUrl: '{base}/static/logo-dunav.svg',
    },
  },
  {
    kind: 'centova',
    music: { root: 55, tempo: 84, progression: [[0, 4, 7, 14], [-3, 0, 4, 11], [-7, -3, 0, 7], [-5, -1, 2, 9]], timbre: 'bright' },
    songs: [
      'Marija Šimić - Jadranska noć',
      'Luka Žanić - Galebovi nad Splitom',
      'Ivana Čačić - More u srcu',
      'Petar Đaković - Bura na Velebitu',
    ],
    entry: {
      name: 'Jadran Val',
      genre: 'CHILL',
      country: 'Hrvatska',
      quality: '128k MP3',
      accent: 'rgba(16, 185, 129, 0.4)',
      logoUrl: '{base}/static/logo-jadran.svg',
    },
  },
];

export const BANNERS = [
  { imageUrl: '{base}/static/banner-demo-1.svg', linkUrl: 'https://tunora.app/', alt: 'Tunora', title: 'Tunora: radio bez granica' },
  { imageUrl: '{base}/static/banner-demo-2.svg', title: 'Predložite svoju stanicu' },
];
